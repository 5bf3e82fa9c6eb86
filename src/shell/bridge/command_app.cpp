// The parts of the command interface that need the running application: its handle, the
// calling window, and command bodies that run as tasks.
#include "shell/app.h"
#include "shell/bridge/command.h"
#include "shell/tasks.h"

namespace olto::shell {

Result<App> command_arg_app(const App& app, const Invocation&) { return app_handle_clone(app); }

Result<WebviewWindow> command_arg_window(const App& app, const Invocation& invocation) {
  auto window = app_get_webview_window(app, invocation.window_label);
  if (!window) return make_error("window '" + invocation.window_label + "' is closed");
  return *window;
}

void command_spawn_async(const App&, Invocation invocation, std::function<void(Invocation&)> body) {
  runtime_spawn([invocation = std::move(invocation), body = std::move(body)]() mutable { body(invocation); });
}

void command_resolve_async(Invocation& invocation, Result<nlohmann::json> answer) {
  if (answer) {
    command_resolve(invocation, std::move(*answer));
  } else {
    command_reject(invocation, answer.error());
  }
}

}  // namespace olto::shell
