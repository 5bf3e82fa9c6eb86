#include "support/x11_window.h"

#include <gdk/gdkx.h>

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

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
