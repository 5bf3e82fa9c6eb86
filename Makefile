# The two commands of a fresh machine:
#   make run   installs what building and running need, builds the program alone and starts it
#   make test  installs everything, builds the program and every test, and runs the tests headless
#   make package  builds the Debian package olto-corvanta_<version>_<arch>.deb here
BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps run-deps package-deps build run package test sanitized clean

deps:
	bash scripts/install-deps

run-deps:
	bash scripts/install-deps run

package-deps:
	bash scripts/install-deps package

# Sets the build folder up for the program alone: a new one without the tests, one set up
# before keeps what it has (`make test` turns the tests on itself, so no cache left by this
# keeps them off).
PROGRAM_CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLTO_WERROR=ON \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DOLTO_TESTS=OFF) $(CMAKE_FLAGS)

# Everything: the program, the tests and their tools.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLTO_WERROR=ON -DOLTO_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program's own target alone, even in a build folder that holds the tests.
run: run-deps
	$(PROGRAM_CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target olto-corvanta
	$(abspath $(BUILD))/src/olto-corvanta

# Packs what the build made (the program, its icons and documents), building only what is
# missing of those: an executable already built is not built a second time. It needs only the
# build's packages.
package: package-deps
	$(PROGRAM_CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target olto-corvanta olto_install_files
	rm -f $(BUILD)/olto-corvanta_*.deb
	cd $(BUILD) && cpack
	cp $(BUILD)/olto-corvanta_*.deb .

# Unit tests under AddressSanitizer and UBSan, and the fuzz targets, built with clang.
sanitized: deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DOLTO_SANITIZE=ON -DOLTO_FUZZ=ON -DOLTO_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS) --target olto_unit_tests olto_fuzz_targets

test: sanitized
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLTO_WERROR=ON -DOLTO_TESTS=ON \
	  -DOLTO_SANITIZED_BUILD_DIR=$(abspath $(SAN_BUILD)) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
