#pragma once
// The tray icon: a menu to open another window, hide, show and quit, and a click that hides
// or shows every window.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/ui_language.h"
#include "lib/startup_options.h"
#include "shell/app.h"
#include "shell/tray/tray.h"
#include "util/result.h"

namespace olto {

// The menu in `language`: new window (only with `multi_window`), hide, show, quit.
shell::Menu tray_menu(UiLanguage language, bool multi_window);

// Where the configured tray image is looked for, in order. A relative path names a file of
// the working directory or, when none is there, one installed with the program in
// `resource_dir`: started from a launcher, the working directory is the home folder.
std::vector<std::filesystem::path> tray_image_paths(const std::string& configured,
                                                    const std::optional<std::filesystem::path>& resource_dir);

// Builds the tray in the UI language, with the icon image of `system_tray_path`, or the
// window icon when that is empty or unreadable. Fails when the tray cannot be made.
Status build_tray(const shell::App& app, const OltoConfig& config, const RevealFlag& initial_reveal_done,
                  bool fullscreen, bool multi_window);

void on_tray_menu_event(const shell::App& app, const std::string& item_id, const RevealFlag& initial_reveal_done,
                        bool fullscreen);
void on_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event,
                        const RevealFlag& initial_reveal_done, bool fullscreen);

}  // namespace olto
