/*
 * Picks a focus-request timestamp: the X server's current time for a realized X11 window,
 * otherwise GTK's current event time.
 */
#include "shell/focus_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace olto::shell::detail {

guint32 focus_timestamp(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  return gtk_get_current_event_time();
}

}  // namespace olto::shell::detail
