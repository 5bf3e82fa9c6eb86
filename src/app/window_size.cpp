/*
 * Computes the window's inner size fitted to the primary work area, and an optional minimum size.
 */
#include "app/window_size.h"

#include <algorithm>

namespace olto {

LogicalSize fitted_inner_size(double width, double height, std::optional<WorkArea> work_area) {
  if (!work_area || work_area->scale_factor <= 0) return {width, height};
  double logical_width = work_area->physical_width / work_area->scale_factor;
  double logical_height = work_area->physical_height / work_area->scale_factor;
  // Example: a 2560×1440 physical area at scale 2 is 1280×720 logical; a configured 1400×900
  // becomes 1280×680.
  if (logical_width > 0 && logical_height > 40) {
    return {std::min(width, logical_width), std::min(height, logical_height - 40)};
  }
  return {width, height};
}

std::optional<LogicalSize> minimum_inner_size(double width, double height, double min_width,
                                              double min_height) {
  if (min_width <= 0 && min_height <= 0) return std::nullopt;
  // Example: min_width 500, min_height 0 and size 800×600 give 500×600.
  return LogicalSize{min_width > 0 ? min_width : width, min_height > 0 ? min_height : height};
}

}  // namespace olto
