#pragma once
// Values derived once at start-up from the first window record and the configuration, handed
// to the hooks as copies.
#include <atomic>
#include <memory>
#include <string>

#include "app/config.h"

namespace olto {

struct StartupOptions {
  bool hide_on_close = false;
  bool remember_last_url = false;
  std::string activation_shortcut;
  bool fullscreen = false;
  bool start_hidden = false;
  bool tray_enabled = false;
  bool multi_window = false;
  bool multi_instance = false;
};

// Requires at least one window record.
StartupOptions derive_startup_options(const OltoConfig& config);

// Whether the main window has been revealed, or the user has taken charge of the windows.
// The one-shot reveal swaps it to true; every user-driven show or hide stores true.
using RevealFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace olto
