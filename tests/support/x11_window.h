#pragma once
// X11 helpers for tests on the private display. Kept apart: the X11 headers define macros
// (Status, None, Bool) that collide with ordinary C++ names.
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "util/result.h"

namespace olto::test {

// The X11 window id of a realized GTK window.
unsigned long x11_window_id(GtkWidget* window);

// Where the X server has a window, as xwininfo reports it: the upper-left corner on the
// screen and the size, in pixels.
struct X11Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
Result<X11Geometry> x11_geometry(unsigned long window_id);

// Turns the display's key auto-repeat on or off, for tests that hold a key down without
// wanting repeated presses.
void x11_set_key_repeat(bool on);

// Whether the window manager lists `state` ("_NET_WM_STATE_FULLSCREEN") in the window's
// _NET_WM_STATE, the state it has actually given the window.
bool x11_has_wm_state(GtkWidget* window, const char* state);

// Asks the window manager, as a pager or a desktop shortcut does, to add or remove `state`
// for the window.
void x11_request_wm_state(GtkWidget* window, bool add, const char* state);

// The icons a window offers to task bars and window switchers (_NET_WM_ICON): each its
// size and its pixels as ARGB, row after row.
struct X11Icon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};
std::vector<X11Icon> x11_window_icons(GtkWidget* window);

}  // namespace olto::test
