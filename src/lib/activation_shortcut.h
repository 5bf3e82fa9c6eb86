#pragma once
// The activation shortcut: one key combination, from anywhere on the desktop, hides every
// window or shows them all again.
#include <chrono>
#include <mutex>
#include <string>

#include "lib/startup_options.h"
#include "shell/app.h"
#include "shell/global_shortcut/global_shortcut.h"

namespace olto {

// Which shortcut events toggle the windows: a press (never its release; the repeats of a
// held key are not presses), at least 300 ms after the last accepted press and after the
// shortcut was set up. Without this a press and its release would toggle twice.
class ShortcutToggleGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinimumSpacing{300};

  explicit ShortcutToggleGate(Clock::time_point set_up) : last_accepted_(set_up) {}

  bool accept(shell::ShortcutState state, Clock::time_point now);

 private:
  std::mutex mutex_;
  Clock::time_point last_accepted_;
};

// Parses and binds the configured shortcut. Reports an unparsable text as "Invalid
// activation shortcut" and a shortcut that cannot be bound as "Failed to bind global
// shortcut"; neither stops the program.
void bind_activation_shortcut(const shell::App& app, const std::string& text, const RevealFlag& initial_reveal_done,
                              bool fullscreen);

}  // namespace olto
