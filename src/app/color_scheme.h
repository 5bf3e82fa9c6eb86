#pragma once
// Following the desktop's light or dark preference: the "color-scheme" setting of the desktop
// settings portal, read once at start and then on every change, sets the application theme.
#include <gio/gio.h>

#include <cstdint>
#include <optional>

#include "shell/app.h"
#include "shell/window.h"

namespace olto {

// What to do with one reading of the preference: nothing, or set the application theme to
// `theme` (dark, light, or none to follow the system).
struct ThemeChange {
  bool set = false;
  std::optional<shell::Theme> theme;
  bool operator==(const ThemeChange&) const = default;
};

// The portal's number from a D-Bus value: an unsigned 32-bit number, or a variant that holds
// one directly. Anything else (other integer types, texts, deeper wrapping) gives nothing.
std::optional<std::uint32_t> portal_color_scheme_value(GVariant* value);

// 1 dark, 2 light, 0 follow the system except on the first read (the start-up theme stays);
// no value and other numbers change nothing.
ThemeChange color_scheme_change(std::optional<std::uint32_t> value, bool first_read);

// Starts listening on the main loop; returns at once. The main thread never waits for the
// bus. Any failure (no bus, no portal, a malformed change signal) is reported once with
// "Desktop color scheme is unavailable: ..." and ends the listener for good.
void start_color_scheme_listener(const shell::App& app);

}  // namespace olto
