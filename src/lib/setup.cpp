/*
 * Turns the parsed configuration into the running app inside the setup hook. It grants the
 * configured web origins the built-in command capability, registers shared state, builds the main
 * window, and, as the options ask, starts the color-scheme listener, the tray, the activation
 * shortcut, the reveal fallback and the download record. A step failing through OLTO_TRY ends
 * setup with that error, and later steps do not run.
 */
#include "lib/setup.h"

#include <algorithm>

#include "app/color_scheme.h"
#include "app/download/download_folder.h"
#include "app/download/last_download.h"
#include "app/gtk_theme.h"
#include "app/window.h"
#include "lib/activation_shortcut.h"
#include "lib/lifecycle.h"
#include "lib/tray.h"
#include "shell/bridge/capability.h"
#include "shell/bridge/capability_store.h"
#include "shell/resources.h"
#include "shell/single_instance_plugin.h"
#include "util/url.h"
#include "util/url_pattern.h"

namespace olto {
namespace {

// The pages of the configured web origins may call the same commands as the app's own pages.
Status grant_configured_origins(const shell::App& app, const OltoConfig& config) {
  auto patterns = OLTO_TRY(configured_origin_patterns(config));
  // With no web windows, no capability is added.
  if (patterns.empty()) return ok_status();
  auto document = OLTO_TRY(shell::embedded_text(shell::kBuiltInCapabilityResource));
  auto capability = OLTO_TRY(shell::capability_parse(document));
  // The copy of the built-in capability gets its own identifier and applies to remote pages
  // matching the patterns instead of local ones.
  capability.identifier = "olto-configured-origins";
  capability.local = false;
  capability.remote_urls = std::move(patterns);
  return shell::app_add_capability(app, std::move(capability));
}

}  // namespace

Result<std::vector<std::string>> configured_origin_patterns(const OltoConfig& config) {
  std::vector<std::string> patterns;
  for (const auto& window : config.windows) {
    if (window.url_type != "web") continue;
    auto address = OLTO_TRY(url_parse(window.url));
    auto pattern = OLTO_TRY(url_origin_pattern(address));
    // The linear duplicate check keeps record order; two windows on the same origin give one
    // pattern.
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
      patterns.push_back(std::move(pattern));
    }
  }
  return patterns;
}

Status setup_app(const shell::App& app, const SetupInputs& inputs) {
  OLTO_TRY(grant_configured_origins(app, inputs.config));

  shell::app_state_manage(app, LastDownload{});
  // save_last_url later reads the first window record from this state.
  shell::app_state_manage(app, MultiWindowState(inputs.shell_config, clone_olto_config(inputs.config)));

  repair_dark_theme_suffix();

  auto main = OLTO_TRY(build_window_from_config(app, inputs.config, inputs.shell_config, kMainWindowLabel));

  // The system color-scheme listener runs only when the first window does not force dark mode.
  if (!inputs.config.windows.front().dark_mode) start_color_scheme_listener(app);

  if (inputs.options.tray_enabled) {
    OLTO_TRY(build_tray(app, inputs.config, inputs.initial_reveal_done, inputs.options.fullscreen,
                        inputs.options.multi_window));
  }

  if (!inputs.options.activation_shortcut.empty()) {
    bind_activation_shortcut(app, inputs.options.activation_shortcut, inputs.initial_reveal_done,
                             inputs.options.fullscreen);
  }

  if (!inputs.options.start_hidden) {
    show_main_window_fallback(main, inputs.options.fullscreen, inputs.initial_reveal_done);
  }

  // Every instance keeps a record of its downloads, and a killed earlier run may have left
  // unfinished downloads behind.
  start_download_record(app, shell::app_is_only_instance(app));
  return ok_status();
}

}  // namespace olto
