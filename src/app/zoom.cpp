/*
 * Turns a page percent into a webview zoom factor clamped between 0.3 and 2.0, and wraps a failure
 * in an error.
 */
#include "app/zoom.h"

#include <algorithm>

#include "shell/webview.h"

namespace olto {

double zoom_factor_for_percent(double percent) {
  double factor = percent / 100.0;
  return std::min(std::max(factor, 0.3), 2.0);
}

Status set_zoom(const shell::WebviewWindow& window, double percent) {
  auto set = shell::webview_set_zoom(window, zoom_factor_for_percent(percent));
  if (!set) return make_error("Failed to set zoom: " + set.error());
  return ok_status();
}

}  // namespace olto
