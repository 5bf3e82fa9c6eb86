#pragma once
// Which kind of display a test binary finds: the same binary runs on the private X display
// (with-desktop) and on a private Wayland compositor (with-wayland).

namespace olto::test {

// Whether GTK's default display is a Wayland one. Call after GTK started.
bool on_wayland();

}  // namespace olto::test
