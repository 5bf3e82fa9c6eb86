#include "lib/run.h"

#include <cstdio>
#include <cstdlib>

#include "shell/resources.h"

namespace olto {

void run() {
  auto config = shell::embedded_text("/olto/config/olto.json");
  if (!config) {
    std::fprintf(stderr, "Failed to parse olto config: %s\n", config.error().c_str());
    std::abort();
  }
  std::exit(0);
}

}  // namespace olto
