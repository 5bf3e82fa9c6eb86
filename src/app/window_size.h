#pragma once
// Window sizes: the configured inner size fitted to the primary monitor's work area, and the
// minimum inner size.
#include <optional>

namespace olto {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// The primary monitor's work area in physical pixels and its scale factor.
struct WorkArea {
  double physical_width = 0;
  double physical_height = 0;
  double scale_factor = 1;
};

// Keeps the window inside the work area; the height also leaves room (40 logical pixels) for
// the title bar, which the work area does not account for.
LogicalSize fitted_inner_size(double width, double height, std::optional<WorkArea> work_area);

// Set only when a minimum is configured; an unset side falls back to the configured size.
std::optional<LogicalSize> minimum_inner_size(double width, double height, double min_width,
                                              double min_height);

}  // namespace olto
