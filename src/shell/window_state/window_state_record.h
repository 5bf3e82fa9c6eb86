#pragma once
// What the window-state persistence remembers of one window, and which parts of it a
// restore or a save touches.
#include <cstdint>
#include <map>
#include <string>

#include "util/result.h"

namespace olto::shell {

// Bits of a window-state flag set; the same bits select what is restored and what is saved.
namespace state_flags {
inline constexpr std::uint32_t kSize = 1;
inline constexpr std::uint32_t kPosition = 2;
inline constexpr std::uint32_t kMaximized = 4;
inline constexpr std::uint32_t kVisible = 8;
inline constexpr std::uint32_t kDecorations = 16;
inline constexpr std::uint32_t kFullscreen = 32;
inline constexpr std::uint32_t kAll = 63;
}  // namespace state_flags

// Size is the inner size and position the outer position, both from the last time the
// window was in its normal state (neither maximized, minimized nor fullscreen), so that a
// maximized window comes back on the monitor it was maximized on.
struct WindowStateRecord {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowStateRecord&) const = default;
};

// The default record carries nothing worth restoring; a saved one equal to it counts as none.
bool is_empty_record(const WindowStateRecord& record);

// Records by window label.
using WindowStateMap = std::map<std::string, WindowStateRecord>;

// The file's JSON text, and back. Reading refuses anything but an object of complete records.
std::string window_states_to_json(const WindowStateMap& states);
Result<WindowStateMap> window_states_from_json(const std::string& text);

}  // namespace olto::shell
