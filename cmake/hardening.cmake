# Debian's hardening flags, those `dpkg-buildflags` gives with every hardening feature on
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack protector, fortified libc calls, format
# checks, read-only relocations bound at start (RELRO with -z now). The compiler makes
# position-independent executables by default. Every optimised build carries them, so the
# program that `make package` packs from the build folder is the hardened one; fortified calls
# need optimisation, and the sanitizers check the same faults their own way.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" OR OLTO_SANITIZE OR OLTO_FUZZ)
  return()
endif()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_compile_definitions(_FORTIFY_SOURCE=2)
add_link_options(-Wl,-z,relro -Wl,-z,now)
