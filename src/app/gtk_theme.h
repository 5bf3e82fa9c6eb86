#pragma once
// GTK theme repair: desktops often name a dark variant ("Adwaita-dark") that GTK 3 cannot
// load as a theme of its own; GTK then falls back to its default light look. We switch to the
// base theme and ask for its dark variant instead.
#include <string>

namespace olto {

// Whether GTK has a theme of this name: built in, or installed as a GTK 3 theme in the user's,
// home, system or /usr/share theme folders.
bool gtk_theme_exists(const std::string& name);

// Applies the repair to GTK's default settings. Main thread, before any window exists.
void repair_dark_theme_suffix();

}  // namespace olto
