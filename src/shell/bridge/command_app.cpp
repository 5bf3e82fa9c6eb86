// The parts of the command interface that need the running application: the calling
// window, and command bodies that run as tasks.
#include "shell/app.h"
#include "shell/bridge/command.h"
#include "shell/tasks.h"

namespace olto::shell {

Result<WebviewWindow> command_arg_window(const App& app, const Invocation& invocation) {
  auto window = app_get_webview_window(app, invocation.window_label);
  if (!window) return make_error("window '" + invocation.window_label + "' is closed");
  return *window;
}

void command_spawn_async(const App&, Invocation invocation, std::function<void(Invocation&)> body) {
  runtime_spawn([invocation = std::move(invocation), body = std::move(body)]() mutable { body(invocation); });
}

}  // namespace olto::shell
