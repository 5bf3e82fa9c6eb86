/*
 * Maps the mode text to a theme and applies it to every webview window, ignoring each result.
 */
#include "app/theme_mode.h"

#include "shell/window.h"

namespace olto {

void update_theme_mode(const shell::App& app, const std::string& mode) {
  shell::Theme theme = mode == "dark" ? shell::Theme::Dark : shell::Theme::Light;
  for (const auto& window : shell::app_webview_windows(app)) (void)shell::window_set_theme(window, theme);
}

}  // namespace olto
