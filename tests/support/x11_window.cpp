#include "support/x11_window.h"

#include <gdk/gdkx.h>

#include <map>
#include <sstream>
#include <string>

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

Result<X11Geometry> x11_geometry(unsigned long window_id) {
  std::string id = std::to_string(window_id);
  const char* argv[] = {"xwininfo", "-id", id.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("xwininfo did not run: " + message);
  }
  std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return make_error("xwininfo failed for window " + id);
  // Lines such as "  Absolute upper-left X:  30" and "  Width: 420".
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
    try {
      values[name] = std::stoi(line.substr(colon + 1));
    } catch (...) {
    }
  }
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
  XSync(display, False);
}

}  // namespace olto::test
