// The application's icon on every kind of window: task bars, window switchers and window
// lists that do not match the window to the desktop entry show the icon the window itself
// carries. On X11 that is _NET_WM_ICON, read here from the display server. On Wayland,
// where the windows have our header bar, GTK hands no icon to the compositor (the desktop
// entry, found by the app id, gives it); the windows carry it all the same.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/window.h"
#include "shell/resources.h"
#include "shell/window.h"
#include "support/display_kind.h"
#include "support/page_server.h"
#include "support/program_window.h"
#include "support/x11_window.h"

namespace olto::test {
namespace {

// An image as X11 carries icons: ARGB, row after row.
X11Icon as_x11_icon(GdkPixbuf* image) {
  X11Icon icon{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image), {}};
  const int channels = gdk_pixbuf_get_n_channels(image);
  const bool alpha = gdk_pixbuf_get_has_alpha(image);
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      const guint8* p = pixels + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(image) + x * channels;
      const std::uint32_t a = alpha ? p[3] : 0xff;
      icon.argb.push_back(a << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return icon;
}

// The icon compiled into the program, decoded as the build made it.
X11Icon application_icon() {
  shell::register_embedded_resources();
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_resource("/olto/assets/olto-corvanta.png", &error);
  if (!image) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  X11Icon icon = as_x11_icon(image);
  g_object_unref(image);
  return icon;
}

bool same_icon(const X11Icon& a, const X11Icon& b) {
  return a.width == b.width && a.height == b.height && a.argb == b.argb;
}

TEST(WindowIcon, EveryKindOfWindowCarriesTheApplicationsIcon) {
  gtk_init(nullptr, nullptr);
  PageServer server("127.0.0.1");
  server.add("/page", "<!doctype html><title>page</title><p>chat</p>");
  // The page-requested window "olto-popup-1" beside the main window; then an extra window.
  ProgramWindowOptions options;
  options.configured_url = server.url("/page");
  options.page_requested = true;
  ProgramWindow program(options);
  ASSERT_EQ(program.error(), "");
  open_new_window(program.app());

  const X11Icon expected = application_icon();
  ASSERT_GT(expected.width, 16);
  for (const char* label : {"olto", "olto-1", "olto-popup-1"}) {
    SCOPED_TRACE(label);
    auto window = shell::app_get_webview_window(program.app(), label);
    ASSERT_TRUE(window.has_value());
    auto native = shell::window_gtk_window(*window);
    ASSERT_TRUE(native.ok()) << native.error();
    GtkWidget* widget = GTK_WIDGET(*native);
    gtk_widget_realize(widget);
    if (on_wayland()) {
      GtkWidget* bar = gtk_window_get_titlebar(*native);
      ASSERT_TRUE(bar && GTK_IS_HEADER_BAR(bar)) << "the header-bar variant of the window";
      GdkPixbuf* icon = gtk_window_get_icon(*native);
      ASSERT_NE(icon, nullptr);
      EXPECT_TRUE(same_icon(as_x11_icon(icon), expected));
    } else {
      const auto icons = x11_window_icons(widget);
      EXPECT_TRUE(std::any_of(icons.begin(), icons.end(), [&](const X11Icon& icon) { return same_icon(icon, expected); }))
          << icons.size() << " icons, none the application's";
    }
  }
}

}  // namespace
}  // namespace olto::test
