#include "app/app_commands.h"

#include "app/window.h"
#include "app/window_state_flags.h"
#include "shell/window_state/window_state_plugin.h"

namespace olto {

void quit_application(const shell::App& app) {
  auto shared = shell::app_state_try_get<MultiWindowState>(app);
  bool fullscreen = shared && !shared->olto_config.windows.empty() && shared->olto_config.windows.front().fullscreen;
  (void)shell::window_state_save(app, quit_state_flags(fullscreen));
  shell::app_exit(app, 0);
}

void quit_app(const shell::App& app, shell::Invocation& invocation) {
  // On the main thread the exit ends the process before returning, so the answer goes first.
  shell::command_resolve(invocation, nullptr);
  quit_application(app);
}

}  // namespace olto
