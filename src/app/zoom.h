#pragma once
// The page's zoom command: a percent from the page becomes the webview's zoom factor.
#include "shell/window.h"
#include "util/result.h"

namespace olto {

// percent / 100, kept within 0.3 and 2.0 (10 gives 0.3, 125 gives 1.25, 500 gives 2.0).
double zoom_factor_for_percent(double percent);

// Sets the calling window's zoom; the error is "Failed to set zoom: " and the cause.
Status set_zoom(const shell::WebviewWindow& window, double percent);

}  // namespace olto
