/*
 * Handlers the app builder calls for page loads, window events, run events and second launches,
 * plus the main-window reveal and address saving they share. The RevealFlag ties them together:
 * the first finished page load or the 3-second fallback swaps it to true and reveals the main
 * window, and every user-driven show or hide stores true so that a later reveal does nothing. The
 * main window's address is saved on its close requests and again at exit.
 */
#include "lib/lifecycle.h"

#include <strings.h>

#include <chrono>

#include "app/download/download_http.h"
#include "app/download/download_partial.h"
#include "app/window.h"
#include "app/last_url.h"
#include "shell/paths.h"
#include "shell/tasks.h"
#include "shell/webview.h"
#include "util/log.h"
#include "util/startup_trace.h"
#include "util/url.h"

namespace olto {
namespace {

using shell::WebviewWindow;

// True only when the scheme is exactly "about", ignoring case: "about:blank" and "ABOUT:x" match,
// while "abouts:x" (first colon at 6) does not.
bool is_about_address(const std::string& url) {
  auto colon = url.find(':');
  return colon != std::string::npos && colon == 5 && strncasecmp(url.c_str(), "about", 5) == 0;
}

// rfind from position 0 checks only the start: "olto-2" starts with "olto-", "x-olto-2" does not.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void on_page_load(const WebviewWindow& window, const shell::PageLoadEvent& event,
                  const RevealFlag& initial_reveal_done, bool start_hidden, bool fullscreen) {
  // Only finished loads count, and about: pages never reveal anything.
  if (event.kind != shell::PageLoadKind::Finished || is_about_address(event.url)) return;
  const shell::App app = window.app();
  if (window.label() == kMainWindowLabel) {
    // A hidden start never reveals here; setup also skips the fallback timer then.
    if (start_hidden) return;
    if (auto main = shell::app_get_webview_window(app, kMainWindowLabel)) {
      show_main_window_once(*main, fullscreen, initial_reveal_done);
    }
  } else if (starts_with(window.label(), "olto-")) {
    if (auto extra = shell::app_get_webview_window(app, window.label())) show_window_if_hidden(*extra);
  }
}

void show_main_window_once(WebviewWindow window, bool fullscreen, const RevealFlag& initial_reveal_done) {
  // exchange returns the old value, so of repeated or concurrent callers only the first sees false
  // and reveals.
  if (initial_reveal_done->exchange(true)) return;
  reveal_main_window(std::move(window), fullscreen);
}

// Failures of the window operations here only mean that the window has closed meanwhile.
void reveal_main_window(WebviewWindow window, bool fullscreen) {
  (void)shell::window_show(window);
  startup_mark("main-window-shown");
  if (fullscreen) {
    (void)shell::window_set_fullscreen(window, true);
    (void)shell::window_set_focus(window);
    return;
  }
  shell::run_on_main_after(std::chrono::milliseconds(30), [window] {
    // Focusing presents the window: one the user closed (hid) in the meantime stays hidden.
    auto visible = shell::window_is_visible(window);
    if (visible && *visible) (void)shell::window_set_focus(window);
  });
}

void show_main_window_fallback(WebviewWindow window, bool fullscreen, RevealFlag initial_reveal_done) {
  // The lambda copies the window and the shared flag, so both outlive this call; if a page load
  // revealed first, the exchange turns this into a no-op.
  shell::run_on_main_after(std::chrono::seconds(3), [window, fullscreen, initial_reveal_done] {
    show_main_window_once(window, fullscreen, initial_reveal_done);
  });
}

void on_window_event(const WebviewWindow& window, shell::WindowEvent& event, const RevealFlag& initial_reveal_done,
                     bool remember_last_url, bool hide_on_close) {
  // Only close requests of the main window are handled; other windows close normally.
  if (event.kind != shell::WindowEventKind::CloseRequested || window.label() != kMainWindowLabel) return;
  if (remember_last_url) save_last_url(window.app());
  if (hide_on_close) {
    // Marks the user as in charge, so a later page load or the fallback timer does not show the
    // window again.
    initial_reveal_done->store(true);
    // Once the close request has been handled through: every handler sees the window as it was.
    shell::run_on_main([window] { hide_main_window(window); });
    // Without this, the close would go ahead instead of the hide.
    shell::window_prevent_close(event);
  }
}

void hide_main_window(WebviewWindow window) {
  auto fullscreen = shell::window_is_fullscreen(window);
  // Fullscreen is left first; a failed query counts as not fullscreen.
  if (fullscreen && *fullscreen) {
    (void)shell::window_set_fullscreen(window, false);
    (void)shell::window_set_focus(window);
  }
  (void)shell::window_minimize(window);
  (void)shell::window_hide(window);
}

void on_run_event(const shell::App& app, const shell::RunEvent& event, bool remember_last_url) {
  if (event.kind != shell::RunEventKind::Exit) return;
  if (remember_last_url) save_last_url(app);
  // Downloads end with the program; one cut short must not stay behind as if it were a
  // whole file.
  halt_downloads();
  discard_all_partial_downloads();
}

// A missing main window, address, or parsable URL ends the save silently; only a missing data
// folder or a failed write is logged.
void save_last_url(const shell::App& app) {
  auto window = shell::app_get_webview_window(app, kMainWindowLabel);
  if (!window) return;
  auto current = shell::webview_url(*window);
  if (!current) return;
  auto dir = shell::path_app_data_dir(app);
  if (!dir) {
    log_line("Could not save the last URL: " + dir.error());
    return;
  }
  auto address = url_parse(*current);
  if (!address) return;
  // An address from outside the app's site is not saved; the saved one stays.
  auto shared = shell::app_state_try_get<MultiWindowState>(app);
  // The first window record decides which addresses may be kept.
  if (!shared || shared->olto_config.windows.empty() ||
      !may_remember_address(shared->olto_config.windows.front(), *address)) {
    return;
  }
  if (auto written = write_last_url(*dir, *address); !written) {
    log_line("Could not save the last URL: " + written.error());
  }
}

void on_second_instance(const shell::App& app, const std::vector<std::string>&, const std::string&,
                        const RevealFlag& initial_reveal_done, bool multi_window) {
  // In multi-window mode a second launch opens another window and leaves the main one alone.
  if (multi_window) {
    open_new_window(app);
    return;
  }
  auto main = shell::app_get_webview_window(app, kMainWindowLabel);
  if (!main) return;
  // A second launch counts as the user taking charge, which also cancels a pending reveal.
  initial_reveal_done->store(true);
  (void)shell::window_unminimize(*main);
  (void)shell::window_show(*main);
  (void)shell::window_set_focus(*main);
}

}  // namespace olto
