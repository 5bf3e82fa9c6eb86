#pragma once
// Internal: the dark or light preference of GTK 3, which is kept per screen.
#include <gdk/gdk.h>

#include <optional>

#include "shell/window.h"

namespace olto::shell::detail {

// Dark or light; nothing gives back the preference the desktop had before the first change.
void apply_theme(GdkScreen* screen, std::optional<Theme> theme);
Theme current_theme(GdkScreen* screen);

}  // namespace olto::shell::detail
