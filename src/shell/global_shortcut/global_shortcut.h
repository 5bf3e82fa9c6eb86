#pragma once
// Global shortcuts: a key combination that reaches the application whatever window has the
// keyboard. On X11 a key grab on the root window; on Wayland the desktop portal's
// GlobalShortcuts interface. Events arrive on the main thread.
#include <functional>
#include <string>

#include "shell/global_shortcut/accelerator.h"
#include "shell/app.h"

namespace olto::shell {

enum class ShortcutState { Pressed, Released };

// Called for each press and release of a bound shortcut. The repeats a held key produces are
// not presses: a press is always followed by its release before the next press.
using ShortcutHandler = std::function<void(const App& app, const Accelerator& shortcut, ShortcutState state)>;
using ShortcutBindFailed = std::function<void(const std::string& error)>;

// Binds `shortcut` for the life of the application. When it cannot be bound (the keys are
// taken by another program, or no portal offers global shortcuts), `on_failure` gets the
// reason: at once on X11, once the portal has answered on Wayland.
void global_shortcut_register(const App& app, const Accelerator& shortcut, ShortcutHandler handler,
                              ShortcutBindFailed on_failure);

namespace detail {

// One bound shortcut; unbinds when destroyed.
class ShortcutBinding {
 public:
  virtual ~ShortcutBinding() = default;
};

// Tells a new press from the repeats of a held key: with detectable auto-repeat a held key
// sends more presses and one release when it comes up. Passes a press only when the key
// was up, and a release only when it was down.
class KeyHoldFilter {
 public:
  bool pass(ShortcutState state) {
    const bool press = state == ShortcutState::Pressed;
    if (press == held_) return false;
    held_ = press;
    return true;
  }

 private:
  bool held_ = false;
};

// Reports raw key presses (repeats included) and releases.
using ShortcutEvent = std::function<void(ShortcutState state)>;

// A passive key grab on the root window of GDK's X connection, one per combination of the
// NumLock and CapsLock modifiers, so the shortcut works whatever their state.
Result<std::unique_ptr<ShortcutBinding>> bind_x11_shortcut(const Accelerator& shortcut, ShortcutEvent on_event);

// A session with the portal's GlobalShortcuts and the shortcut bound in it; `on_failure`
// runs from the main loop when the portal is missing or refuses.
std::unique_ptr<ShortcutBinding> bind_portal_shortcut(const Accelerator& shortcut, const std::string& description,
                                                      ShortcutEvent on_event, ShortcutBindFailed on_failure);

}  // namespace detail
}  // namespace olto::shell
