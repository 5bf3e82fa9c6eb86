#include "util/startup_trace.h"

#include <glib.h>

#include <cstdlib>
#include <string>

#include "util/log.h"

namespace olto {

void startup_mark(const char* stage) {
  static const bool enabled = std::getenv("OLTO_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  // Milliseconds with a fraction: stages of the main thread lie well under one apart.
  double now_ms = static_cast<double>(g_get_real_time()) / 1000.0;
  log_line(std::string("startup ") + stage + " " + std::to_string(now_ms));
}

}  // namespace olto
