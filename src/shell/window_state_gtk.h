#pragma once
// Window-state records applied to and read from a GtkWindow (main thread only).
#include <gtk/gtk.h>

#include <cstdint>

#include "shell/window_state_record.h"
#include "util/result.h"

namespace olto::shell {

// Applies the flagged parts of `record` in the order decorations, position, size,
// maximized, fullscreen, visible, and stops at the first step that fails. A position is
// applied only when some monitor shows part of the saved area, so a window saved on a
// monitor that is gone now stays where the window builder put it.
Status restore_window_state(GtkWindow* window, const WindowStateRecord& record,
                            std::uint32_t flags);

// Updates the flagged parts of `record` from the window. Size and position change only
// while the window is in its normal state (not maximized, minimized or fullscreen): they
// keep describing the window as it returns from those states.
void record_window_state(GtkWindow* window, std::uint32_t flags, WindowStateRecord& record);

// Whether the window is in its normal state, whose geometry is worth keeping.
bool window_has_normal_geometry(GtkWindow* window);

}  // namespace olto::shell
