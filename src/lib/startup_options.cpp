/*
 * Copies the start-up options out of the first window record and the top-level configuration;
 * config.windows must not be empty.
 */
#include "lib/startup_options.h"

namespace olto {

StartupOptions derive_startup_options(const OltoConfig& config) {
  const WindowConfig& first = config.windows.front();
  StartupOptions options;
  options.hide_on_close = first.hide_on_close;
  options.remember_last_url = uses_last_url(first);
  options.activation_shortcut = first.activation_shortcut;
  options.fullscreen = first.fullscreen;
  options.tray_enabled = config.system_tray.on_linux;
  // Starting to the tray is ignored when the tray is off.
  options.start_hidden = first.start_to_tray && options.tray_enabled;
  options.multi_window = config.multi_window;
  options.multi_instance = config.multi_instance;
  return options;
}

}  // namespace olto
