#pragma once
// On Wayland a decorated window draws its own title bar: we give it a GTK header bar with the
// window's title and the window-menu, minimize, maximize (resizable windows) and close
// buttons, kept in step with the window's title and resizability.
#include <gtk/gtk.h>

#include "shell/window.h"

namespace olto {

// Installs the bar when the window is on a Wayland display, decorated and has no title bar
// yet. Runs on the main thread whichever thread calls it; never fails the caller.
void install_header_bar(const shell::WebviewWindow& window);

// The same for a native window; main thread.
void install_header_bar_on(GtkWindow* window);

}  // namespace olto
