/*
 * Refuses a closed window, then broadcasts the count over the session bus under an object path
 * derived from the application identifier, naming the desktop entry after kProgramName.
 */
#include "shell/badge_window.h"

#include <string>

#include "shell/app.h"
#include "shell/badge.h"
#include "shell/desktop_bus.h"

namespace olto::shell {

Status window_set_badge_count(const WebviewWindow& window, std::optional<std::int64_t> count) {
  if (!window.is_open()) return make_error("window '" + window.label() + "' is closed");
  auto bus = OLTO_TRY(session_bus());
  return emit_launcher_badge(bus.get(), object_path_for(window.app().identifier()) + "/launcher",
                             std::string(kProgramName) + ".desktop", count);
}

}  // namespace olto::shell
