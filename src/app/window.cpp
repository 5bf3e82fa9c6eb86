/*
 * Builds every webview window from the first window record of the configuration.
 * build_window_from_config checks the URL type and hands a request to build_webview_window. That
 * function resolves the web-data folder, optionally swaps in the main window's remembered address,
 * and turns window_builder's fully set builder into a hidden window; if the remembered address
 * fails, it falls back to the configured one. WebKit handlers are then attached. The window is
 * shown at once or, for extra windows, by a three-second timer unless it is already visible.
 */
#include "app/window.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/header_bar.h"
#include "app/media_permission.h"
#include "app/new_window.h"
#include "app/page_scripts.h"
#include "app/page_trust.h"
#include "app/recovery.h"
#include "app/download/webview_download.h"
#include "app/window_size.h"
#include "app/last_url.h"
#include "shell/paths.h"
#include "shell/tasks.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "util/log.h"

namespace olto {
namespace {

using shell::App;
using shell::WebviewWindow;

// The folder is the config directory joined with productName, or "olto" when that is unset. A
// failed existence check still leads to an attempt to create it.
Result<std::filesystem::path> web_data_directory(const ShellConfig& shell_config) {
  auto config_dir = shell::path_config_dir();
  if (!config_dir) return make_error("Failed to resolve config dir: " + config_dir.error());
  std::filesystem::path dir = *config_dir / shell_config.product_name.value_or("olto");
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error("Can't create dir " + dir.string() + ": " + ec.message());
  }
  return dir;
}

// The address the main window showed when the program last closed, when there is one.
std::optional<Url> restored_last_url(const App& app, const WindowConfig& record) {
  // Every failure here is logged and yields no address, so start-up continues with the configured
  // one.
  auto dir = shell::path_app_data_dir(app);
  if (!dir) {
    log_line("Could not locate the last URL: " + dir.error());
    return std::nullopt;
  }
  auto last = read_last_url(*dir);
  if (!last) {
    log_line("Could not read the last URL: " + last.error());
    return std::nullopt;
  }
  // The inner optional is empty when nothing was saved; that empty value is returned as-is below.
  // A saved address outside the app's own site is dropped.
  if (*last && !may_remember_address(record, **last)) {
    log_line("Ignoring the last URL " + (*last)->href() + ": it is not a page of the app's own site");
    return std::nullopt;
  }
  return std::move(last).value();
}

// A parsed Url is external; a plain string is an application address resolved by the shell.
shell::WebviewUrl webview_url_of(const StartUrl& start_url) {
  if (const auto* url = std::get_if<Url>(&start_url)) return shell::WebviewUrl::external(url->href());
  return shell::WebviewUrl::application(std::get<std::string>(start_url));
}

std::optional<WorkArea> primary_work_area(const App& app) {
  auto monitor = shell::app_primary_monitor(app);
  // There is no work area when the monitor query fails or reports no primary monitor.
  if (!monitor || !monitor->has_value()) return std::nullopt;
  const auto& m = **monitor;
  return WorkArea{static_cast<double>(m.work_area.width), static_cast<double>(m.work_area.height),
                  m.scale_factor};
}

// Everything a window is built with, around its start address.
shell::WebviewWindowBuilder window_builder(const App& app, const OltoConfig& config, const ShellConfig& shell_config,
                                           const std::filesystem::path& data_dir, WindowBuildRequest& request) {
  const WindowConfig& window = config.windows.front();
  // The flag is taken before popup_features is moved out and reset further down. The scripts and
  // the navigation and close guards depend on it.
  bool page_popup = request.popup_features.has_value();
  auto size = fitted_inner_size(window.width, window.height, primary_work_area(app));
  std::optional<shell::LogicalSize> min_size;
  if (auto minimum = minimum_inner_size(window.width, window.height, window.min_width, window.min_height)) {
    min_size = shell::LogicalSize{minimum->width, minimum->height};
  }
  // Built hidden; build_webview_window or show_new_window_later decides when it appears.
  shell::WebviewWindowBuilder builder{
      .app = app,
      .label = request.label,
      .url = webview_url_of(request.start_url),
      .visible = false,
      .resizable = window.resizable,
      .maximized = window.maximize,
      .inner_size = {size.width, size.height},
      .min_inner_size = min_size,
      .always_on_top = window.always_on_top,
      .always_on_bottom = false,
      .decorations = !window.hide_window_decorations,
      .focused = true,
      .theme = window.dark_mode ? std::optional(shell::Theme::Dark) : std::nullopt,
      .incognito = window.incognito,
  };
  // The title falls back from the window title to productName and then to empty.
  shell::webview_window_builder_title(
      builder, window.title.value_or(shell_config.product_name.value_or(std::string())));
  shell::webview_builder_user_agent(builder, config.user_agent.on_linux);
  shell::webview_builder_set_new_window_handler(builder, new_window_handler(app, config, shell_config));
  for (auto& script : page_scripts(window, page_popup)) {
    shell::webview_builder_add_init_script(builder, std::move(script.source), script.all_frames);
  }
  shell::webview_builder_data_directory(builder, data_dir);
  if (!config.proxy_url.empty()) {
    // A proxy address that does not parse is left out silently.
    if (auto proxy = url_parse(config.proxy_url)) shell::webview_builder_proxy_url(builder, proxy->href());
  }
  if (request.popup_features) {
    shell::webview_window_builder_features(builder, std::move(*request.popup_features));
    request.popup_features.reset();
    shell::webview_builder_set_title_handler(builder, on_popup_title_changed);
  }
  shell::webview_builder_set_download_handler(builder, webview_download_handler(app));
  // One foreign-site test is shared by the new-window, download, sign-in and navigation gates.
  auto foreign = another_site_test(config);
  shell::webview_builder_set_new_window_gate(builder, new_window_gate(app, config, foreign));
  shell::webview_builder_set_download_gate(builder, download_gate(foreign));
  shell::webview_builder_set_sign_in_prompt_gate(builder, sign_in_prompt_gate(foreign));
  shell::webview_builder_set_frame_window_script(builder, frame_window_script());
  shell::webview_builder_set_navigation_handler(builder, allow_navigation);
  shell::webview_builder_set_another_site_test(builder, foreign);
  // An end the engine does not report goes the way of a crash.
  shell::webview_builder_set_web_process_end_handler(builder, [](const WebviewWindow& ended) {
    (void)shell::webview_with_native(ended, recover_after_web_process_end);
  });
  // A page-requested window belongs to the page that opened it, wherever it goes, and closes
  // when that page is done with it.
  if (!page_popup) {
    shell::webview_builder_set_main_frame_navigation_handler(builder, main_frame_navigation_guard(foreign));
    shell::webview_builder_set_page_close_gate(builder, page_close_guard());
  }
  // A header bar is installed only when decorations are shown.
  if (!window.hide_window_decorations) shell::webview_builder_set_window_setup(builder, install_header_bar_on);
  return builder;
}

}  // namespace

Result<WebviewWindow> build_webview_window(const App& app, const OltoConfig& config,
                                           const ShellConfig& shell_config,
                                           WindowBuildRequest request) {
  // The data folder is resolved before the window record is checked, so a folder error is reported
  // first.
  auto data_dir = OLTO_TRY(web_data_directory(shell_config));
  if (config.windows.empty()) return make_error(kNoWindowConfigError);
  const WindowConfig& window = config.windows.front();

  std::optional<Url> last_url;
  // Only the window labelled "olto" restores an address, and only when its record asks for it.
  if (request.label == kMainWindowLabel && uses_last_url(window)) last_url = restored_last_url(app, window);

  auto build = [&](WindowBuildRequest& from) {
    return shell::webview_window_builder_build(window_builder(app, config, shell_config, data_dir, from));
  };
  auto build_from_last_or_configured = [&]() -> Result<WebviewWindow> {
    if (last_url) {
      // A request with no popup features, built only to try the remembered address.
      WindowBuildRequest restored{*last_url, std::nullopt, request.label, request.show_at_once};
      auto reopened = build(restored);
      if (reopened) return reopened;
      // A saved address must never keep the program from starting: the configured one opens.
      log_line("Ignoring the last URL " + last_url->href() + ": " + reopened.error());
    }
    return build(request);
  };
  auto built = OLTO_TRY(build_from_last_or_configured());
  // A failed show returns an error even though the window was built.
  if (request.show_at_once) OLTO_TRY(shell::window_show(built));
  // Failing to reach WebKitGTK is only logged; the window is still returned.
  if (auto hooked = shell::webview_with_native(built, attach_webkit_handlers); !hooked) {
    log_line("Failed to access WebKitGTK for media permissions and recovery: " + hooked.error());
  }
  return built;
}

Result<WebviewWindow> build_window_from_config(const App& app, const OltoConfig& config,
                                               const ShellConfig& shell_config, const std::string& label) {
  if (config.windows.empty()) return make_error(kNoWindowConfigError);
  const WindowConfig& window = config.windows.front();
  // Any url_type other than "web" or "local" is rejected before anything is built.
  if (window.url_type != "web" && window.url_type != "local") {
    return make_error("url_type must be 'web' or 'local', got '" + window.url_type + "'");
  }
  return build_webview_window(app, config, shell_config,
                              WindowBuildRequest{window.url, std::nullopt, label, false});
}

void open_new_window(const App& app) {
  auto state = shell::app_state_get<MultiWindowState>(app);
  if (!state) return;
  // The counter starts at 0, so the first call gives "olto-1".
  std::string label = "olto-" + std::to_string((*state)->next_window_number());
  auto window = build_window_from_config(app, (*state)->olto_config, (*state)->shell_config, label);
  if (!window) return;
  show_new_window_later(*window);
}

void show_new_window_later(WebviewWindow window) {
  // The window is captured by value, so the timer keeps its own copy.
  shell::run_on_main_after(std::chrono::seconds(3), [window] { show_window_if_hidden(window); });
}

void show_window_if_hidden(const WebviewWindow& window) {
  auto visible = shell::window_is_visible(window);
  // A failed query (no value) is treated as visible, so nothing is shown.
  if (!visible || *visible) return;
  (void)shell::window_show(window);
  (void)shell::window_set_focus(window);
}

}  // namespace olto
