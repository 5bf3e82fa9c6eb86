#include "support/x11_window.h"

#include <gdk/gdkx.h>

#include <map>
#include <sstream>
#include <string>

#include "support/programs.h"

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

Result<X11Geometry> x11_geometry(unsigned long window_id) {
  auto out = testing::run_program({"xwininfo", "-id", std::to_string(window_id)});
  if (!out) return make_error(out.error());
  const std::string& text = *out;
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
