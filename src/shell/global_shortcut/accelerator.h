#pragma once
// Accelerator texts of global shortcuts: modifiers and one key joined by "+", in any case:
// "Ctrl+Shift+K", "CmdOrCtrl+Alt+F5", "Super+Space".
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace olto::shell {

enum AcceleratorModifier : unsigned {
  kModControl = 1,
  kModShift = 2,
  kModAlt = 4,
  kModSuper = 8,
};

struct Accelerator {
  unsigned modifiers = 0;  // AcceleratorModifier bits
  unsigned keysym = 0;     // the key as an X keysym (lower case for letters)
  // The same shortcut always gets the same id; different shortcuts get different ids.
  std::uint32_t id() const { return (modifiers << 24) ^ keysym; }
  bool operator==(const Accelerator&) const = default;
};

// Modifiers: Ctrl/Control, CmdOrCtrl/CommandOrControl (Control on Linux), Shift, Alt/Option,
// Super/Meta/Cmd/Command. Keys: a letter, a digit, F1-F24, Space, Enter/Return, Tab,
// Escape/Esc, Backspace, Delete, Insert, Home, End, PageUp, PageDown and the arrows
// (Up/ArrowUp, ...). Exactly one key, last.
Result<Accelerator> accelerator_parse(std::string_view text);

// The shortcut as the desktop portal's preferred trigger: "CTRL+SHIFT+k".
std::string accelerator_portal_trigger(const Accelerator& accelerator);

}  // namespace olto::shell
