/*
 * Reports the primary monitor's model, bounds and work area in physical pixels, with its integer
 * scale factor as a double, by querying GDK inside run_on_main_sync and returning that call's
 * result.
 */
#include <gdk/gdk.h>

#include <cmath>

#include "shell/app.h"
#include "shell/tasks.h"

namespace olto::shell {
namespace {

// GDK gives logical coordinates; each is multiplied by the scale, so a 1280-wide area at scale 2
// becomes 2560 pixels.
PhysicalRect physical(const GdkRectangle& logical, int scale) {
  return {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
}

}  // namespace

Result<std::optional<Monitor>> app_primary_monitor(const App&) {
  return run_on_main_sync([]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return make_error("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A missing primary monitor is no error, unlike a missing display: the caller gets an empty
    // optional.
    if (!monitor) return std::optional<Monitor>();
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle bounds, work_area;
    gdk_monitor_get_geometry(monitor, &bounds);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    return std::optional<Monitor>(Monitor{model ? model : "", physical(bounds, scale), physical(work_area, scale),
                                          static_cast<double>(scale)});
  });
}

}  // namespace olto::shell
