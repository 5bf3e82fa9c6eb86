#pragma once
// Internal: a timestamp for focus requests. Kept apart because the X11 headers it needs
// define names (Status, Bool) that clash with ours.
#include <gtk/gtk.h>

namespace olto::shell::detail {

// A time that focus-stealing prevention accepts as "now": on X11 the server's current time
// (needs a realized window); elsewhere GTK's current event time.
guint32 focus_timestamp(GtkWindow* window);

}  // namespace olto::shell::detail
