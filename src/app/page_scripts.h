#pragma once
// The page scripts every window installs at document start, in their binding order: later
// scripts use globals that earlier ones define (the configuration object, the native handle,
// the style injector, the toast function).
#include <string>
#include <vector>

#include "app/config.h"
#include "shell/webview_builder.h"

namespace olto {

struct PlannedScript {
  std::string name;  // file name in src/inject without ".js"
  bool all_frames;   // false: main frame only
  bool operator==(const PlannedScript&) const = default;
};

// The scripts after the page configuration, for windows configured by `first_window`.
std::vector<PlannedScript> page_script_plan(const WindowConfig& first_window);

// The page configuration script followed by the planned scripts' sources. A planned script
// that is not part of this build yet is left out.
std::vector<shell::InitScript> page_scripts(const WindowConfig& first_window, bool page_popup);

}  // namespace olto
