#include "app/page_trust.h"

#include <algorithm>
#include <memory>

#include "app/app_site.h"
#include "app/new_window.h"
#include "app/unclicked_windows.h"
#include "util/log.h"
#include "util/url.h"

namespace olto {

using shell::WebviewWindow;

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

namespace {

// Whether the page named as a load's referrer is the window's own page (of the origin it
// shows) or a page of the app's site. The engine names the page that started the load, or
// only its origin, and a page cannot make it name another.
bool started_by_own_page(const WindowConfig& record, const std::string& referrer, const std::string& shown_page) {
  auto starter = url_parse(referrer);
  if (!starter || (starter->scheme() != "http" && starter->scheme() != "https")) return false;
  if (is_app_site_page(record, *starter)) return true;
  auto shown = url_parse(shown_page);
  return shown && url_origin_eq(starter->origin(), shown->origin());
}

}  // namespace

shell::MainFrameNavigationHandler main_frame_navigation_guard(const OltoConfig& config) {
  auto foreign = another_site_test(config);
  if (!foreign) return nullptr;
  auto record = std::make_shared<const WindowConfig>(config.windows.front());
  return [foreign, record](const WebviewWindow& window, const shell::MainFrameNavigation& load) {
    if (load.by_program || !foreign(load.url)) return true;
    bool beside = load.opened_frame_of_another_site ||
                  std::any_of(load.opened_pages.begin(), load.opened_pages.end(), foreign);
    // A blank page takes the origin of whoever sent the window there, and a page beside could
    // write into it before the window's page came back: while one is open, an about: load is
    // stopped wherever it goes, the page's own blank frames included (the engine does not
    // tell them apart), without a line. Otherwise it goes on, and is judged below once the
    // main frame shows it.
    if (load.frame_untold) return !beside;
    if (!beside && !load.frame_of_another_site) return true;
    if (load.url == load.shown_page) return true;  // a reload of the page shown
    // A step back or forward names the referrer of the visit it returns to, not its starter.
    if (!load.history_step && started_by_own_page(*record, load.referrer, load.shown_page)) return true;
    log_line("Refused to send the window " + window.label() +
             " to another site, as neither its own page nor the app's asked for it: " + load.url);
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
