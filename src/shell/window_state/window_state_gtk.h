#pragma once
// Window-state records applied to and read from a GtkWindow (main thread only).
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "shell/window_state/window_state_record.h"
#include "util/result.h"

namespace olto::shell {

// Applies the flagged parts of `record` in the order decorations, position, size,
// maximized, fullscreen, visible, and stops at the first step that fails. A saved position
// that no monitor shows (its monitor is gone) centres the window on the primary monitor
// instead; a saved size is fitted to the work area of the monitor the window lands on, and
// never smaller than a usable minimum.
Status restore_window_state(GtkWindow* window, const WindowStateRecord& record,
                            std::uint32_t flags);

// A window's inner size and outer position.
struct WindowGeometry {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The geometry the window shows now, while it is mapped and in its normal state (not
// maximized, minimized or fullscreen). For a window that is not mapped GTK answers with
// what was last requested (a hidden window reports its first move, a window being
// destroyed the size it was built with), so there is nothing to read then.
std::optional<WindowGeometry> on_screen_geometry(GtkWindow* window);

// The geometry the window was built with, before it was ever shown.
WindowGeometry requested_geometry(GtkWindow* window);

// Updates the flagged parts of `record`: size and position from `geometry` when there is
// one (they keep describing the window in its normal state), the rest from the window.
void record_window_state(GtkWindow* window, std::uint32_t flags,
                         const std::optional<WindowGeometry>& geometry, WindowStateRecord& record);

}  // namespace olto::shell
