/*
 * Wraps Xlib and the xwininfo tool to inspect and steer windows on the test display. Geometry
 * comes from parsing xwininfo's text, and window-manager state and icons come from reading EWMH
 * properties on the window. State changes are sent as client messages to the root window, where
 * the window manager takes them. Every call uses GDK's default X display and needs a realized GTK
 * window.
 */
#include "support/x11_window.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include <map>
#include <sstream>
#include <string>

#include "support/programs.h"

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

Result<X11Geometry> x11_geometry(unsigned long window_id) {
  auto out = run_program({"xwininfo", "-id", std::to_string(window_id)});
  if (!out) return make_error(out.error());
  const std::string& text = *out;
  // Lines such as "  Absolute upper-left X:  30" and "  Width: 420".
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
    // A value that stoi cannot read is skipped, and a later line with the same name overwrites an
    // earlier one.
    try {
      values[name] = std::stoi(line.substr(colon + 1));
    } catch (...) {
    }
  }
  // All four values must be present; otherwise the error carries the whole xwininfo output.
  for (const char* name : {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
    if (!values.count(name)) return make_error(std::string("xwininfo gave no ") + name + ": " + text);
  }
  return X11Geometry{values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                     values["Height"]};
}

void x11_set_key_repeat(bool on) {
  Display* display = gdk_x11_get_default_xdisplay();
  if (on) {
    XAutoRepeatOn(display);
  } else {
    XAutoRepeatOff(display);
  }
  // XSync makes the server apply the change before the test goes on.
  XSync(display, False);
}

bool x11_has_wm_state(GtkWidget* window, const char* state) {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom wanted = XInternAtom(display, state, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 64 atoms of the list and leaves the property in place.
  if (XGetWindowProperty(display, x11_window_id(window), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) != Success) {
    return false;
  }
  bool found = false;
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  // Only a 32-bit format holds atoms, which Xlib stores as Atom-sized values, so the data is read
  // as an Atom array.
  for (unsigned long i = 0; data && format == 32 && i < count; ++i) found = found || atoms[i] == wanted;
  if (data) XFree(data);
  return found;
}

void x11_request_wm_state(GtkWidget* window, bool add, const char* state) {
  Display* display = gdk_x11_get_default_xdisplay();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = x11_window_id(window);
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  // data.l[0] is 1 to add and 0 to remove; l[2], a second property, stays zero.
  event.xclient.data.l[0] = add ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, state, False));
  event.xclient.data.l[3] = 2;  // source: a pager, i.e. the user's own request
  // The root window is sent the message with the redirect and notify masks, which is where EWMH
  // window managers take such requests.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Flushes the request without waiting for any reply.
  XFlush(display);
}

std::vector<X11Icon> x11_window_icons(GtkWidget* window) {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<X11Icon> icons;
  if (XGetWindowProperty(display, x11_window_id(window), XInternAtom(display, "_NET_WM_ICON", False), 0,
                         1L << 24, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success) {
    return icons;
  }
  // Xlib hands 32-bit items over as longs: width, height, then width * height pixels.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long i = 0; data && format == 32 && i + 2 <= count;) {
    X11Icon icon{static_cast<int>(items[i]), static_cast<int>(items[i + 1]), {}};
    const unsigned long pixels = static_cast<unsigned long>(icon.width) * icon.height;
    // A header whose pixels run past the data stops the parse, and icons read before it are kept.
    // With count 10, a 2x2 icon uses 6 items; a 3x3 header at item 6 would need 17, so only the
    // first icon is returned.
    if (i + 2 + pixels > count) break;
    // Each pixel is narrowed from its long to 32 bits.
    for (unsigned long p = 0; p < pixels; ++p) icon.argb.push_back(static_cast<std::uint32_t>(items[i + 2 + p]));
    icons.push_back(std::move(icon));
    i += 2 + pixels;
  }
  if (data) XFree(data);
  return icons;
}

}  // namespace olto::test
