#include "app/app_commands.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "app/window.h"
#include "lib/setup.h"
#include "lib/startup_options.h"
#include "shell/opener_plugin.h"
#include "shell/window_state_plugin.h"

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

Status reveal_download(const shell::App& app) {
  std::optional<std::filesystem::path> path;
  if (auto last = shell::app_state_try_get<LastDownload>(app)) {
    std::lock_guard lock(last->mutex);
    path = last->path;
  }
  if (!path) return make_error(kNoFinishedDownload);
  return shell::opener_reveal_item(app, path->string());
}

}  // namespace olto
