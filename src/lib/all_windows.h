#pragma once
// What the tray and the activation shortcut do to every window at once.
#include "shell/app.h"

namespace olto {

// Hides every window.
void hide_all_windows(const shell::App& app);
// Unminimizes and shows every window (in fullscreen when `fullscreen`), then focuses the
// main window, or the first window when the main one is gone.
void show_all_windows(const shell::App& app, bool fullscreen);
// Hides everything when any window is on screen (visible and not minimized), else shows all.
void toggle_all_windows(const shell::App& app, bool fullscreen);

}  // namespace olto
