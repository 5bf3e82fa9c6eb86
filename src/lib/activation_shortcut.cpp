/*
 * Binds one global shortcut that toggles all windows. Events pass through a mutex-guarded gate
 * that accepts only Pressed events spaced at least kMinimumSpacing apart. Unparsable shortcut text
 * is logged and nothing is registered; registration errors arrive through the second callback and
 * are logged too.
 */
#include "lib/activation_shortcut.h"

#include <memory>

#include "lib/all_windows.h"
#include "util/log.h"

namespace olto {

bool ShortcutToggleGate::accept(shell::ShortcutState state, Clock::time_point now) {
  if (state != shell::ShortcutState::Pressed) return false;
  std::lock_guard lock(mutex_);
  // An accepted press moves the mark forward; rejected presses leave it where it was.
  if (now < last_accepted_ + kMinimumSpacing) return false;
  last_accepted_ = now;
  return true;
}

void bind_activation_shortcut(const shell::App& app, const std::string& text, const RevealFlag& initial_reveal_done,
                              bool fullscreen) {
  auto shortcut = shell::accelerator_parse(text);
  if (!shortcut) {
    log_line("Invalid activation shortcut '" + text + "': " + shortcut.error());
    return;
  }
  auto gate = std::make_shared<ShortcutToggleGate>(ShortcutToggleGate::Clock::now());
  shell::global_shortcut_register(
      app, *shortcut,
      [gate, registered = *shortcut, initial_reveal_done, fullscreen](
          const shell::App& app, const shell::Accelerator& event_shortcut, shell::ShortcutState state) {
        if (!gate->accept(state, ShortcutToggleGate::Clock::now()) || !(event_shortcut == registered)) return;
        // The shared reveal flag is set before toggling, so the shortcut counts as the windows'
        // first reveal.
        initial_reveal_done->store(true);
        toggle_all_windows(app, fullscreen);
      },
      [text](const std::string& error) { log_line("Failed to bind global shortcut '" + text + "': " + error); });
}

}  // namespace olto
