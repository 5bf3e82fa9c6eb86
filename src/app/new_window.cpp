/*
 * Builds the webview's new-window handler, which turns a page's request for a window into a
 * page-requested window or a refusal. new_window_handler copies the app handle and both
 * configurations into one shared Captured, and each request goes through on_new_window_request.
 * That function parses the address and checks takes_new_window_request. It then builds a popup
 * labelled from the app's MultiWindowState counter, sets its title to the address's host, focuses
 * it, and hands it back to the engine. on_popup_title_changed later keeps that title in step with
 * the page.
 */
#include "app/new_window.h"

#include <utility>

#include "app/window.h"
#include "util/log.h"
#include "util/white_space.h"

namespace olto {
namespace {

using shell::NewWindowResponse;
using shell::PopupFeatures;
using shell::WebviewWindow;

// Held by value and shared through a shared_ptr, so every copy of the handler reads one unchanging
// snapshot taken when the handler was made.
struct Captured {
  shell::App app;
  ShellConfig shell_config;
  OltoConfig config;
  // Fixed at handler creation; later changes to the configuration do not reach it.
  bool new_window_allowed;
};

// A page-requested window "olto-popup-<n>", shown at once. The shared counter numbers
// page-requested and extra windows alike; a number is used up whether or not its window
// gets built.
Result<WebviewWindow> build_popup(const Captured& captured, const Url& requested, PopupFeatures features) {
  // OLTO_TRY returns the lookup error at once, so no number is drawn when the state is missing.
  auto state = OLTO_TRY(shell::app_state_get<MultiWindowState>(captured.app));
  std::string label = kPopupLabelPrefix + std::to_string(state->next_window_number());
  return build_webview_window(captured.app, captured.config, captured.shell_config,
                              WindowBuildRequest{requested, std::move(features), label, true});
}

NewWindowResponse on_new_window_request(const Captured& captured, const std::string& url, PopupFeatures features) {
  auto requested = url_parse(url);
  // A size in the features, as from window.open with a width, gets the request taken even when the
  // new_window switch is off.
  if (!requested || !takes_new_window_request(captured.new_window_allowed, *requested, features.size.has_value())) {
    return NewWindowResponse::deny();  // the features, and with them the opener, go here
  }
  auto window = build_popup(captured, *requested, std::move(features));
  if (!window) {
    log_line("Failed to open requested window: " + window.error());
    return NewWindowResponse::deny();
  }
  // Failures to set the title or focus are ignored: the window already exists and is still handed
  // to the engine.
  if (auto host = url_host(*requested)) (void)shell::window_set_title(*window, *host);
  (void)shell::window_set_focus(*window);
  return NewWindowResponse::create(*window);
}

}  // namespace

// The switch and the size short-circuit. Otherwise only the about: scheme with path "blank"
// passes, so "about:blank#x" is taken and "about:srcdoc" is not.
bool takes_new_window_request(bool new_window_allowed, const Url& requested, bool has_size) {
  if (new_window_allowed || has_size) return true;
  return requested.scheme() == "about" && requested.pathname() == "blank";
}

shell::NewWindowHandler new_window_handler(const shell::App& app, const OltoConfig& config,
                                           const ShellConfig& shell_config) {
  // No window records means new windows are not allowed.
  bool allowed = !config.windows.empty() && config.windows.front().new_window;
  auto captured = std::make_shared<const Captured>(
      Captured{shell::app_handle_clone(app), shell_config, clone_olto_config(config), allowed});
  return [captured](const WebviewWindow&, const std::string& url, PopupFeatures features) {
    return on_new_window_request(*captured, url, std::move(features));
  };
}

void on_popup_title_changed(const WebviewWindow& window, const std::string& title) {
  // A whitespace-only title such as "   " returns early and keeps the previous one. A failure to
  // set the title is only logged.
  if (trim_unicode_white_space(title).empty()) return;
  if (auto set = shell::window_set_title(window, title); !set) {
    log_line("Failed to update the popup title: " + set.error());
  }
}

bool allow_navigation(const WebviewWindow&, const std::string&) { return true; }

}  // namespace olto
