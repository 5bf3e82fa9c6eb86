#include "support/x11_window.h"

#include <gdk/gdkx.h>

namespace olto::test {

unsigned long x11_window_id(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

}  // namespace olto::test
