#pragma once
// X11 helpers for tests on the private display. Kept apart: the X11 headers define macros
// (Status, None, Bool) that collide with ordinary C++ names.
#include <gtk/gtk.h>

namespace olto::test {

// The X11 window id of a realized GTK window.
unsigned long x11_window_id(GtkWidget* window);

// Turns the display's key auto-repeat on or off, for tests that hold a key down without
// wanting repeated presses.
void x11_set_key_repeat(bool on);

}  // namespace olto::test
