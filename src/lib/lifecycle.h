#pragma once
// When windows become visible, what closing the main window does, what a second launch does,
// and how the main window's address survives a restart.
#include <string>
#include <vector>

#include "lib/startup_options.h"
#include "shell/app.h"

namespace olto {

// Reveals the main window at its first finished non-about page load (unless the app starts
// hidden); shows hidden "olto-" windows when a page finishes loading in them.
void on_page_load(const shell::WebviewWindow& window, const shell::PageLoadEvent& event,
                  const RevealFlag& initial_reveal_done, bool start_hidden, bool fullscreen);

// Starts the reveal at most once per run.
void show_main_window_once(shell::WebviewWindow window, bool fullscreen, const RevealFlag& initial_reveal_done);
// Shows, then fullscreen and focus at once, or focus 30 ms later (a main-loop timer).
void reveal_main_window(shell::WebviewWindow window, bool fullscreen);
// Starts a 3-second main-loop timer that reveals the main window if nothing did yet.
void show_main_window_fallback(shell::WebviewWindow window, bool fullscreen, RevealFlag initial_reveal_done);

// Close requests of the main window: save its address, and hide instead with hide_on_close.
void on_window_event(const shell::WebviewWindow& window, shell::WindowEvent& event,
                     const RevealFlag& initial_reveal_done, bool remember_last_url, bool hide_on_close);
// Leaves fullscreen, minimizes, hides.
void hide_main_window(shell::WebviewWindow window);

// Saves the address once more when the application exits.
void on_run_event(const shell::App& app, const shell::RunEvent& event, bool remember_last_url);

// Writes the main window's http(s) address to the last-address file.
void save_last_url(const shell::App& app);

// The program was started again: bring the main window forward, or open another window.
void on_second_instance(const shell::App& app, const std::vector<std::string>& argv, const std::string& cwd,
                        const RevealFlag& initial_reveal_done, bool multi_window);

}  // namespace olto
