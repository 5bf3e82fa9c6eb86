#pragma once
// The X11 window id of a realized GTK window. Kept apart: the X11 headers define macros
// (Status, None, Bool) that collide with ordinary C++ names.
#include <gtk/gtk.h>

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window);

}  // namespace olto::test
