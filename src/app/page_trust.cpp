#include "app/page_trust.h"

#include <algorithm>
#include <memory>

#include "app/app_site.h"
#include "app/new_window.h"
#include "app/unclicked_windows.h"
#include "shell/resources.h"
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

namespace {

// An address for a line: a data: address may be megabytes long.
std::string for_line(const std::string& address) {
  constexpr std::size_t kLongest = 200;
  return address.size() <= kLongest ? address : address.substr(0, kLongest) + "...";
}

}  // namespace

shell::DownloadGate download_gate(const OltoConfig& config) {
  auto foreign = another_site_test(config);
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::DownloadStart& start) {
    auto refuse = [&](const std::string& why) {
      log_line("Refused to download " + for_line(start.url) + " in the window " + window.label() + ": " + why);
      return false;
    };
    // Who started it is judged by origin alone: the rest of a page's address is the page's to
    // choose, and a pattern of the app's addresses must not take a page of another site for
    // the app's. A press pays for what a page of that origin started.
    auto may_start = [&](const std::string& page) {
      auto address = url_parse(page);
      if (!address) return false;
      UrlOrigin origin = address->origin();
      if (origin.opaque) return false;  // nobody's: opaque origins are all alike
      return !foreign(origin.serialize() + "/") || start.spend_press(origin.serialize());
    };
    if (!start.starter.empty()) {
      return may_start(start.starter) || refuse("a page of another site started it without a click in it");
    }
    // Untold: only the window's page may have started it while nothing of another site is
    // near (a frame or popup that sends no referrer would be taken for the page otherwise).
    bool near = start.frame_of_another_site || start.opened_frame_of_another_site ||
                std::any_of(start.opened_pages.begin(), start.opened_pages.end(), foreign);
    if (near) return refuse("the engine does not tell which page started it, and a page of another site is near");
    return may_start(start.page) || refuse("the window's page of another site started it without a click in it");
  };
}

shell::SignInPromptGate sign_in_prompt_gate(const OltoConfig& config) {
  auto foreign = another_site_test(config);
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::SignInPrompt& prompt) {
    auto origin_of = [](const std::string& address) {
      auto parsed = url_parse(address);
      return parsed ? parsed->origin().serialize() : std::string("null");
    };
    const std::string& asking = prompt.origin;
    if (prompt.for_proxy || (asking != "null" && (!foreign(asking + "/") || asking == origin_of(prompt.page) ||
                                                  asking == origin_of(prompt.main_load)))) {
      return true;
    }
    log_line("Refused a sign-in prompt of " + asking + " in the window " + window.label() +
             ": only the window's own page may ask");
    return false;
  };
}

std::string frame_window_script() {
  auto source = shell::embedded_text("/olto/inject/foreign_frames.js");
  if (!source) {
    log_line("The script for frames' windows is missing from this build: " + source.error());
    return "";
  }
  return std::move(source).value();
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
