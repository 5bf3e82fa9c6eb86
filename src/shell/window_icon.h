#pragma once
// The application's window icon, compiled into the executable: every window carries it (on
// X11 as _NET_WM_ICON, which task bars and window switchers show), and the tray shows it
// when no tray image of its own can be read.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "util/result.h"

namespace olto::shell {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// Decoded once; the image is shared and never changed.
Result<PixbufPtr> default_window_icon();

}  // namespace olto::shell
