#include "shell/window_state/window_state_gtk.h"

#include <utility>
#include <string>

namespace olto::shell {
namespace {

GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

// What GTK says of the window's size and position; see on_screen_geometry for when to trust it.
WindowGeometry gtk_geometry(GtkWindow* window) {
  WindowGeometry geometry;
  gtk_window_get_size(window, &geometry.width, &geometry.height);
  gtk_window_get_position(window, &geometry.x, &geometry.y);
  return geometry;
}

bool is_fullscreen(GtkWindow* window) { return gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN; }

bool monitor_shows(GtkWindow* window, const GdkRectangle& area) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (gdk_rectangle_intersect(&area, &geometry, nullptr)) return true;
  }
  return false;
}

Status restore_decorations(GtkWindow* window, const WindowStateRecord& record) {
  gtk_window_set_decorated(window, record.decorated);
  return ok_status();
}

Status restore_position(GtkWindow* window, const WindowStateRecord& record) {
  // An unknown size still names a point that must be on screen.
  const GdkRectangle area{record.x, record.y, record.width > 0 ? record.width : 1,
                          record.height > 0 ? record.height : 1};
  if (monitor_shows(window, area)) gtk_window_move(window, record.x, record.y);
  return ok_status();
}

Status restore_size(GtkWindow* window, const WindowStateRecord& record) {
  if (record.width <= 0 || record.height <= 0) {
    return make_error("saved size " + std::to_string(record.width) + "x" +
                      std::to_string(record.height) + " is not a window size");
  }
  gtk_window_resize(window, record.width, record.height);
  return ok_status();
}

Status restore_maximized(GtkWindow* window, const WindowStateRecord& record) {
  if (record.maximized) gtk_window_maximize(window);
  return ok_status();
}

Status restore_fullscreen(GtkWindow* window, const WindowStateRecord& record) {
  if (record.fullscreen) {
    gtk_window_fullscreen(window);
  } else {
    gtk_window_unfullscreen(window);
  }
  return ok_status();
}

Status restore_visible(GtkWindow* window, const WindowStateRecord& record) {
  if (record.visible) gtk_window_present(window);
  return ok_status();
}

}  // namespace

std::optional<WindowGeometry> on_screen_geometry(GtkWindow* window) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || gtk_window_is_maximized(window)) return std::nullopt;
  if (gdk_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED |
                           GDK_WINDOW_STATE_FULLSCREEN)) {
    return std::nullopt;
  }
  return gtk_geometry(window);
}

WindowGeometry requested_geometry(GtkWindow* window) { return gtk_geometry(window); }

Status restore_window_state(GtkWindow* window, const WindowStateRecord& record,
                            std::uint32_t flags) {
  using Step = Status (*)(GtkWindow*, const WindowStateRecord&);
  static constexpr std::pair<std::uint32_t, Step> kSteps[] = {
      {state_flags::kDecorations, restore_decorations},
      {state_flags::kPosition, restore_position},
      {state_flags::kSize, restore_size},
      {state_flags::kMaximized, restore_maximized},
      {state_flags::kFullscreen, restore_fullscreen},
      {state_flags::kVisible, restore_visible},
  };
  for (const auto& [flag, step] : kSteps) {
    if (!(flags & flag)) continue;
    if (auto applied = step(window, record); !applied) return applied;
  }
  return ok_status();
}

void record_window_state(GtkWindow* window, std::uint32_t flags,
                         const std::optional<WindowGeometry>& geometry, WindowStateRecord& record) {
  if ((flags & state_flags::kSize) && geometry) {
    record.width = geometry->width;
    record.height = geometry->height;
  }
  if ((flags & state_flags::kPosition) && geometry) {
    record.x = geometry->x;
    record.y = geometry->y;
  }
  if (flags & state_flags::kMaximized) record.maximized = gtk_window_is_maximized(window);
  if (flags & state_flags::kVisible) record.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  if (flags & state_flags::kDecorations) record.decorated = gtk_window_get_decorated(window);
  if (flags & state_flags::kFullscreen) record.fullscreen = is_fullscreen(window);
}

}  // namespace olto::shell
