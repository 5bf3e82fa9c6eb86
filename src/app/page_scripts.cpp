#include "app/page_scripts.h"

#include "app/page_config.h"
#include "shell/resources.h"
#include "util/log.h"

namespace olto {

std::vector<PlannedScript> page_script_plan(const WindowConfig& first_window) {
  std::vector<PlannedScript> plan = {
      {"link_policy", true},
      {"sign_in_detection", true},
      {"frame_links", true},
      {"native_handle", false},
      {"inject_style", false},
  };
  if (first_window.enable_find) plan.push_back({"find", false});
  plan.insert(plan.end(), {
                              {"toast", false},
                              {"fullscreen_polyfill", false},
                              {"event", false},
                              {"page_styles", false},
                              {"theme_refresh", false},
                          });
  if (first_window.url_type == "local") plan.push_back({"shell_alias", false});
  return plan;
}

std::vector<shell::InitScript> page_scripts(const WindowConfig& first_window, bool page_popup) {
  std::vector<shell::InitScript> scripts;
  scripts.push_back({page_config_script(first_window, page_popup), true});
  if (!page_popup) scripts.push_back({opened_page_config_script(first_window), true});
  for (const auto& planned : page_script_plan(first_window)) {
    auto source = shell::embedded_text("/olto/inject/" + planned.name + ".js");
    // Every planned script is compiled in; a missing one is a broken build, which the unit
    // tests catch. Pages still work without it, so it is reported rather than fatal.
    if (!source) {
      log_line("Page script " + planned.name + " is missing from this build: " + source.error());
      continue;
    }
    scripts.push_back({std::move(source).value(), planned.all_frames});
  }
  return scripts;
}

}  // namespace olto
