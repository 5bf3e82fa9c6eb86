#include "app/new_window.h"

#include <algorithm>
#include <utility>

#include "app/app_site.h"
#include "app/unclicked_windows.h"
#include "app/window.h"
#include "util/log.h"
#include "util/white_space.h"

namespace olto {
namespace {

using shell::NewWindowResponse;
using shell::PopupFeatures;
using shell::WebviewWindow;

struct Captured {
  shell::App app;
  ShellConfig shell_config;
  OltoConfig config;
  bool new_window_allowed;
};

// A page-requested window "olto-popup-<n>", shown at once. The shared counter numbers
// page-requested and extra windows alike; a number is used up whether or not its window
// gets built.
Result<WebviewWindow> build_popup(const Captured& captured, const Url& requested, PopupFeatures features) {
  auto state = OLTO_TRY(shell::app_state_get<MultiWindowState>(captured.app));
  std::string label = kPopupLabelPrefix + std::to_string(state->next_window_number());
  return build_webview_window(captured.app, captured.config, captured.shell_config,
                              WindowBuildRequest{requested, std::move(features), label, true});
}

NewWindowResponse on_new_window_request(const Captured& captured, const std::string& url, PopupFeatures features) {
  auto requested = url_parse(url);
  if (!requested || !takes_new_window_request(captured.new_window_allowed, *requested, features.size.has_value())) {
    return NewWindowResponse::deny();  // the features, and with them the opener, go here
  }
  auto window = build_popup(captured, *requested, std::move(features));
  if (!window) {
    log_line("Failed to open requested window: " + window.error());
    return NewWindowResponse::deny();
  }
  if (auto host = url_host(*requested)) (void)shell::window_set_title(*window, *host);
  (void)shell::window_set_focus(*window);
  return NewWindowResponse::create(*window);
}

}  // namespace

bool takes_new_window_request(bool new_window_allowed, const Url& requested, bool has_size) {
  if (new_window_allowed || has_size) return true;
  return requested.scheme() == "about" && requested.pathname() == "blank";
}

shell::NewWindowHandler new_window_handler(const shell::App& app, const OltoConfig& config,
                                           const ShellConfig& shell_config) {
  bool allowed = !config.windows.empty() && config.windows.front().new_window;
  auto captured = std::make_shared<const Captured>(
      Captured{shell::app_handle_clone(app), shell_config, clone_olto_config(config), allowed});
  return [captured](const WebviewWindow&, const std::string& url, PopupFeatures features) {
    return on_new_window_request(*captured, url, std::move(features));
  };
}

shell::NewWindowGate new_window_gate(const shell::App& app, const OltoConfig& config) {
  bool allowed = !config.windows.empty() && config.windows.front().new_window;
  auto held_app = std::make_shared<const shell::App>(shell::app_handle_clone(app));
  return [allowed, held_app](const WebviewWindow&, const shell::NewWindowRequest& request) {
    shell::NewWindowFirstAnswer refuse{true, nullptr};
    auto requested = url_parse(request.url);
    if (!requested) return refuse;
    // Only the page's size could still make the request taken, and a link names none.
    if (request.from_link && !takes_new_window_request(allowed, *requested, false)) return refuse;
    if (request.pressed) return shell::NewWindowFirstAnswer{};
    auto hold = unclicked_window_limit(*held_app).admit(g_get_monotonic_time());
    if (!hold) return refuse;
    return shell::NewWindowFirstAnswer{false, std::move(hold)};
  };
}

void on_popup_title_changed(const WebviewWindow& window, const std::string& title) {
  if (trim_unicode_white_space(title).empty()) return;
  if (auto set = shell::window_set_title(window, title); !set) {
    log_line("Failed to update the popup title: " + set.error());
  }
}

bool allow_navigation(const WebviewWindow&, const std::string&) { return true; }

shell::MainFrameNavigationHandler main_frame_navigation_guard(const OltoConfig& config) {
  auto foreign = another_site_test(config);
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::MainFrameNavigation& load) {
    if (load.by_program || load.redirect || load.shown_page) return true;
    bool opened_foreign = load.opened_frame_of_another_site ||
                          std::any_of(load.opened_pages.begin(), load.opened_pages.end(), foreign);
    // A blank page takes the origin of whoever sent the window there. One that a frame of
    // the window's page sends it to has nobody left to write into it: the frame goes with
    // the page it replaces, and a window it opened is among the opened pages. So an about:
    // load, which may as well be one of the page's own frames (the engine does not tell),
    // waits for a press only while another site's page, or a frame of one, is open in a
    // window beside.
    bool beside = opened_foreign || (load.frame_of_another_site && !load.without_resource);
    if (!beside || !foreign(load.url)) return true;
    if (load.user_gesture && load.spend_press && load.spend_press()) return true;
    // Refused silently where it may have been a frame's: the app's own blank frames are no
    // news.
    if (!load.without_resource) {
      log_line("Refused to send the window " + window.label() + " to another site without a click: " + load.url);
    }
    return false;
  };
}

shell::AnotherSiteTest another_site_test(const OltoConfig& config) {
  if (config.windows.empty()) return nullptr;
  auto record = std::make_shared<const WindowConfig>(config.windows.front());
  return [record](const std::string& page) {
    auto address = url_parse(page);
    return !address || !is_app_site_page(*record, *address);
  };
}

}  // namespace olto
