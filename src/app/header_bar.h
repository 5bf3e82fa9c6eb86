#pragma once
// On Wayland a decorated window draws its own title bar: we give it a GTK header bar with the
// window's title and the window-menu, minimize, maximize (resizable windows) and close
// buttons, kept in step with the window's title and resizability.
#include <gtk/gtk.h>

namespace olto {

// Installs the bar when the window is on a Wayland display, decorated and has no title bar
// yet. Main thread, before the window is realized (the window builder's window setup).
void install_header_bar_on(GtkWindow* window);

}  // namespace olto
