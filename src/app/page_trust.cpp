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

namespace {

// Whether a page of another site is open in a window that the window's pages opened, or in a
// frame of one: its scripts reach the window.
bool another_site_opened(const shell::AnotherSiteTest& foreign, const shell::OpenedPages& opened) {
  return opened.frame_of_another_site || std::any_of(opened.pages.begin(), opened.pages.end(), foreign);
}

// Whether the page named as a load's referrer is the window's own page (of the origin it
// shows) or a page of the app's site. The engine names the page that started the load, or
// only its origin, and a page cannot make it name another.
bool started_by_own_page(const shell::AnotherSiteTest& foreign, const std::string& referrer,
                         const std::string& shown_page) {
  auto starter = url_parse(referrer);
  if (!starter || (starter->scheme() != "http" && starter->scheme() != "https")) return false;
  if (!foreign(referrer)) return true;
  auto shown = url_parse(shown_page);
  return shown && url_origin_eq(starter->origin(), shown->origin());
}

// Whether a page of another site is near the window that something was asked in: in a frame
// of its page, or opened by its pages.
bool another_site_near(const shell::AnotherSiteTest& foreign, const shell::AskingPage& asking) {
  return asking.frame_of_another_site || another_site_opened(foreign, asking.opened);
}

// The same for a request that names no page of its own (about:blank, javascript:, data:,
// blob:), which only a page that reaches the window's own open() can make: the window's page,
// its frames, or a page of the same origin as one of those. A popup's page, and its frames,
// reach it only through a frame of their origin here, which counts by itself; so a popup
// counts only as the site it shows by its address. A blank popup (about:) names none, and
// what frames it may hold is no matter here: else every blank popup of the app's own would be
// taken for another site's, and the app could open no second one without a press.
bool another_site_near_by_address(const shell::AnotherSiteTest& foreign, const shell::AskingPage& asking) {
  auto shows_another_site = [&](const std::string& page) {
    return g_ascii_strncasecmp(page.c_str(), "about:", 6) != 0 && foreign(page);
  };
  return asking.frame_of_another_site ||
         std::any_of(asking.opened.pages.begin(), asking.opened.pages.end(), shows_another_site);
}

// Whether a press of the person where the page at `page` is pays for what it asked: one of
// its origin, never an opaque one, which is every sandboxed frame's alike.
bool paid_by_press_on(const std::string& page, const shell::AskingPage& asking) {
  auto address = url_parse(page);
  return address && !address->origin().opaque && asking.spend_press_of(address->origin().serialize());
}

// The origin of a page's address ("scheme://host[:port]"), "null" for none or an opaque one.
std::string page_origin(const std::string& address) {
  auto parsed = url_parse(address);
  return parsed ? parsed->origin().serialize() : std::string("null");
}

// An address for a line: a data: address may be megabytes long.
std::string for_line(const std::string& address) {
  constexpr std::size_t kLongest = 200;
  return address.size() <= kLongest ? address : address.substr(0, kLongest) + "...";
}

}  // namespace

shell::NewWindowGate new_window_gate(const shell::App& app, const OltoConfig& config,
                                     const shell::AnotherSiteTest& foreign) {
  bool allowed = !config.windows.empty() && config.windows.front().new_window;
  auto held_app = std::make_shared<const shell::App>(shell::app_handle_clone(app));
  return [allowed, held_app, foreign](const WebviewWindow& window, const shell::NewWindowRequest& request) {
    shell::NewWindowFirstAnswer refuse{true, nullptr};
    auto requested = url_parse(request.url);
    if (!requested) return refuse;
    // Only the page's size could still make the request taken, and a link names none.
    if (request.from_link && !takes_new_window_request(allowed, *requested, false)) return refuse;
    auto refuse_for = [&](const std::string& why) {
      log_line("Refused a window that a page asked for in the window " + window.label() + " (" +
               for_line(request.url) + "): " + why);
      return refuse;
    };
    if (foreign) {
      const shell::AskingPage& asking = request.asking;
      std::string asker = asking.starter;
      if (asker.empty()) {
        // Untold. A frame of another site may have asked: its link may aim at a new window,
        // and its page may send no referrer.
        bool web_address = requested->scheme() == "http" || requested->scheme() == "https";
        if ((request.from_link || web_address) && another_site_near(foreign, asking)) {
          return refuse_for("the engine does not tell which page asked, and a page of another site is near");
        }
        // A window without a request of its own names no page either. A frame of another
        // site gets none from its window.open, but that rests on a script in the page, and
        // such a window held by the frame would have the engine end the chat's web process.
        // So it takes a press that landed on the window's own page, never the unclicked
        // allowance, never a press in a frame of another site. The press, not the engine's
        // flag: the app's page may open its popup after a request the press set off, when
        // the engine no longer counts its script as the person's action.
        if (!request.from_link && !web_address && another_site_near_by_address(foreign, asking)) {
          if (paid_by_press_on(asking.page, asking)) return shell::NewWindowFirstAnswer{};
          return refuse_for(
              "the engine does not tell which page asked, a page of another site is near, and no press on the "
              "window's own page paid for it");
        }
        asker = asking.page;
      }
      if (foreign(asker)) {
        if (request.from_link && page_origin(asker) != page_origin(asking.page)) {
          return refuse_for("a link or form of a frame of another site asked");
        }
        if (request.user_gesture && paid_by_press_on(asker, asking)) return shell::NewWindowFirstAnswer{};
        return refuse_for("a page of another site asked without a press on it");
      }
    }
    if (request.user_gesture && request.spend_press()) return shell::NewWindowFirstAnswer{};
    auto hold = unclicked_window_limit(*held_app).admit(g_get_monotonic_time());
    if (!hold) return refuse;
    return shell::NewWindowFirstAnswer{false, std::move(hold)};
  };
}

shell::MainFrameNavigationHandler main_frame_navigation_guard(const shell::AnotherSiteTest& foreign) {
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::MainFrameNavigation& load) {
    if (load.by_program || !foreign(load.url)) return true;
    bool beside = another_site_opened(foreign, load.opened);
    // A blank page takes the origin of whoever sent the window there, and a page beside could
    // write into it before the window's page came back: while one is open, an about: load is
    // stopped wherever it goes, the page's own blank frames included (the engine does not
    // tell them apart), without a line. Otherwise it goes on, and is judged below once the
    // main frame shows it.
    if (load.frame_untold) return !beside;
    if (!beside && !load.frame_of_another_site) return true;
    if (load.url == load.shown_page) return true;  // a reload of the page shown
    // A step back or forward names the referrer of the visit it returns to, not its starter.
    if (!load.history_step && started_by_own_page(foreign, load.referrer, load.shown_page)) return true;
    log_line("Refused to send the window " + window.label() +
             " to another site, as neither its own page nor the app's asked for it: " + load.url);
    return false;
  };
}

shell::DownloadGate download_gate(const shell::AnotherSiteTest& foreign) {
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::DownloadStart& start) {
    auto refuse = [&](const std::string& why) {
      log_line("Refused to download " + for_line(start.url) + " in the window " + window.label() + ": " + why);
      return false;
    };
    const shell::AskingPage& asking = start.asking;
    // A press pays for what a page of its origin started.
    auto may_start = [&](const std::string& page) { return !foreign(page) || paid_by_press_on(page, asking); };
    if (!asking.starter.empty()) {
      return may_start(asking.starter) || refuse("a page of another site started it without a click in it");
    }
    // Untold: only the window's page may have started it while nothing of another site is
    // near (a frame or popup that sends no referrer would be taken for the page otherwise).
    if (another_site_near(foreign, asking)) {
      return refuse("the engine does not tell which page started it, and a page of another site is near");
    }
    return may_start(asking.page) || refuse("the window's page of another site started it without a click in it");
  };
}

shell::SignInPromptGate sign_in_prompt_gate(const shell::AnotherSiteTest& foreign) {
  if (!foreign) return nullptr;
  return [foreign](const WebviewWindow& window, const shell::SignInPrompt& prompt) {
    const std::string& asking = prompt.origin;
    if (prompt.for_proxy || (asking != "null" && (!foreign(asking + "/") || asking == page_origin(prompt.page) ||
                                                  asking == page_origin(prompt.main_load)))) {
      return true;
    }
    log_line("Refused a sign-in prompt of " + asking + " in the window " + window.label() +
             ": only the window's own page may ask");
    return false;
  };
}

shell::PageCloseGate page_close_guard() {
  return [](const WebviewWindow& window) {
    log_line("Refused a page's request to close the window " + window.label() + ": only the person closes it");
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
  auto configured = url_parse(record->url);
  UrlOrigin app_origin = configured ? configured->origin() : UrlOrigin{};
  // Judged by the page's origin alone: the rest of its address is the page's to choose, and a
  // pattern of the app's addresses matched anywhere in it must not take a page of another
  // site for the app's. The configured page's origin is the app's whatever the pattern names.
  return [record, app_origin](const std::string& page) {
    auto address = url_parse(page);
    if (!address) return true;
    UrlOrigin origin = address->origin();
    if (origin.opaque) return true;
    if (url_origin_eq(origin, app_origin)) return false;
    auto origin_page = url_parse(origin.serialize() + "/");
    return !origin_page || !is_app_site_page(*record, *origin_page);
  };
}

}  // namespace olto
