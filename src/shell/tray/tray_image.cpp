/*
 * Loads tray images and turns a GdkPixbuf into tray pixmap bytes: image_from_path wraps the
 * decoded pixbuf in an owning PixbufPtr, and icon_pixmap reads any pixbuf row by row.
 */
#include "shell/tray/tray_image.h"

#include <gio/gio.h>

#include "shell/desktop_bus.h"

namespace olto::shell {

Result<PixbufPtr> image_from_path(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!image) return make_error(take_error_text(error));
  return PixbufPtr(image, PixbufUnref{});
}

IconPixmap icon_pixmap(GdkPixbuf* image) {
  IconPixmap pixmap;
  pixmap.width = gdk_pixbuf_get_width(image);
  pixmap.height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const bool alpha = gdk_pixbuf_get_has_alpha(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  pixmap.argb.reserve(static_cast<size_t>(pixmap.width) * pixmap.height * 4);
  for (int y = 0; y < pixmap.height; ++y) {
    // Rows may be padded, so the rowstride, not width times channels, steps to the next row.
    const guint8* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < pixmap.width; ++x) {
      const guint8* p = row + static_cast<size_t>(x) * channels;
      // Each pixel becomes A, R, G, B; a pixbuf without alpha gets 0xff, opaque. E.g. RGBA bytes
      // 10 20 30 40 come out as 40 10 20 30.
      pixmap.argb.push_back(alpha ? p[3] : 0xff);
      pixmap.argb.push_back(p[0]);
      pixmap.argb.push_back(p[1]);
      pixmap.argb.push_back(p[2]);
    }
  }
  return pixmap;
}

}  // namespace olto::shell
