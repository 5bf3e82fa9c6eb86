#pragma once
// Which parts of a window the window-state persistence restores at start-up and saves when
// the user quits (bits of shell::state_flags).
#include <cstdint>

namespace olto {

// Restored at start-up: only fullscreen for a fullscreen app, else size, position,
// maximized and decorations (never visibility: showing is the reveal's job).
std::uint32_t restore_state_flags(bool fullscreen);
// Saved when the user quits: 31, plus fullscreen for a fullscreen app.
std::uint32_t quit_state_flags(bool fullscreen);

}  // namespace olto
