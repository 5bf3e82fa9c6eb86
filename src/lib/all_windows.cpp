/*
 * Acts on every webview window of the app at once: hide all, show all, or toggle, where the toggle
 * hides everything as soon as one window is on screen and shows everything otherwise.
 */
#include "lib/all_windows.h"

#include "app/window.h"

namespace olto {

void hide_all_windows(const shell::App& app) {
  for (const auto& window : shell::app_webview_windows(app)) (void)shell::window_hide(window);
}

void show_all_windows(const shell::App& app, bool fullscreen) {
  auto windows = shell::app_webview_windows(app);
  for (const auto& window : windows) {
    (void)shell::window_unminimize(window);
    (void)shell::window_show(window);
    if (fullscreen) {
      auto is_fullscreen = shell::window_is_fullscreen(window);
      // A failed fullscreen query counts as not fullscreen, so the window is set fullscreen
      // anyway.
      if (!is_fullscreen || !*is_fullscreen) (void)shell::window_set_fullscreen(window, true);
    }
  }
  if (windows.empty()) return;
  auto main = shell::app_get_webview_window(app, kMainWindowLabel);
  (void)shell::window_set_focus(main ? *main : windows.front());
}

void toggle_all_windows(const shell::App& app, bool fullscreen) {
  for (const auto& window : shell::app_webview_windows(app)) {
    auto visible = shell::window_is_visible(window);
    auto minimized = shell::window_is_minimized(window);
    // A failed visibility or minimized query counts as not visible or not minimized.
    bool shown = visible && *visible && !(minimized && *minimized);
    if (shown) {
      hide_all_windows(app);
      return;
    }
  }
  show_all_windows(app, fullscreen);
}

}  // namespace olto
