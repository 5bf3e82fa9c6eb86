/*
 * Decodes the embedded window icon once and returns that same shared result, image or error, to
 * every caller.
 */
#include "shell/window_icon.h"

#include "shell/desktop_bus.h"
#include "shell/resources.h"

namespace olto::shell {
namespace {

Result<PixbufPtr> decode_window_icon() {
  register_embedded_resources();
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_resource("/olto/assets/olto-corvanta.png", &error);
  if (!image) return make_error(take_error_text(error));
  return PixbufPtr(image, PixbufUnref{});
}

}  // namespace

Result<PixbufPtr> default_window_icon() {
  // Initialized on the first call only; a failed decode stays cached and is never retried.
  static const Result<PixbufPtr> icon = decode_window_icon();
  return icon;
}

}  // namespace olto::shell
