#include "shell/window_state/window_state_gtk.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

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

// The smallest size a restored window gets: a saved size below it (a window shrunk to a
// sliver, or a damaged file) would leave a window that can be neither seen nor grabbed.
constexpr int kMinimumRestoredWidth = 240;
constexpr int kMinimumRestoredHeight = 160;

// Whether the area overlaps the monitor; in 64 bits, since a saved record may hold any
// 32-bit number.
bool overlaps(const GdkRectangle& monitor, std::int64_t x, std::int64_t y, std::int64_t width,
              std::int64_t height) {
  return x < std::int64_t{monitor.x} + monitor.width && monitor.x < x + width &&
         y < std::int64_t{monitor.y} + monitor.height && monitor.y < y + height;
}

// The monitor that shows part of the saved area, if any. An unknown size still names a
// point that must be on screen.
GdkMonitor* monitor_showing_saved_area(GtkWindow* window, const WindowStateRecord& record) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    if (overlaps(geometry, record.x, record.y, std::max(record.width, 1), std::max(record.height, 1))) return monitor;
  }
  return nullptr;
}

GdkMonitor* primary_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

// The monitor the restored window lands on: the one showing its saved area, else the
// primary one (where a window from a monitor that is gone is moved).
GdkMonitor* target_monitor(GtkWindow* window, const WindowStateRecord& record) {
  GdkMonitor* showing = monitor_showing_saved_area(window, record);
  return showing ? showing : primary_monitor(window);
}

// The saved size, made to fit the work area of the monitor the window lands on and no
// smaller than a usable minimum.
std::pair<int, int> fitted_size(GtkWindow* window, const WindowStateRecord& record) {
  int width = std::max(record.width, kMinimumRestoredWidth);
  int height = std::max(record.height, kMinimumRestoredHeight);
  if (GdkMonitor* monitor = target_monitor(window, record)) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    width = std::min(width, std::max(area.width, kMinimumRestoredWidth));
    height = std::min(height, std::max(area.height, kMinimumRestoredHeight));
  }
  return {width, height};
}

Status restore_decorations(GtkWindow* window, const WindowStateRecord& record) {
  gtk_window_set_decorated(window, record.decorated);
  return ok_status();
}

Status restore_position(GtkWindow* window, const WindowStateRecord& record) {
  if (monitor_showing_saved_area(window, record)) {
    gtk_window_move(window, record.x, record.y);
    return ok_status();
  }
  // Saved on a monitor that is gone: centred on the primary monitor's work area instead.
  GdkMonitor* primary = primary_monitor(window);
  if (!primary) return ok_status();
  GdkRectangle area;
  gdk_monitor_get_workarea(primary, &area);
  auto [width, height] = record.width > 0 && record.height > 0 ? fitted_size(window, record)
                                                               : std::pair<int, int>{0, 0};
  gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
  return ok_status();
}

Status restore_size(GtkWindow* window, const WindowStateRecord& record) {
  if (record.width <= 0 || record.height <= 0) {
    return make_error("saved size " + std::to_string(record.width) + "x" +
                      std::to_string(record.height) + " is not a window size");
  }
  auto [width, height] = fitted_size(window, record);
  gtk_window_resize(window, width, height);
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
