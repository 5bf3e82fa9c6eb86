#pragma once
// Images for the tray icon: decoded from a file, or the application's own window icon, and
// turned into the pixel form the desktop's tray protocol carries.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/window_icon.h"
#include "util/result.h"

namespace olto::shell {

// Decodes a PNG, ICO or BMP file (recognised by its content); a relative path is taken from
// the working directory.
Result<PixbufPtr> image_from_path(const std::string& path);

// One image as a tray pixmap: width, height and the pixels as ARGB32 in network byte order,
// row after row.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};
IconPixmap icon_pixmap(GdkPixbuf* image);

}  // namespace olto::shell
