/*
 * Asks GDK at run time; a build without GDK's Wayland backend always answers false.
 */
#include "support/display_kind.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace olto::test {

bool on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

}  // namespace olto::test
