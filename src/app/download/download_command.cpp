#include "app/download/download_command.h"

#include "app/download/download.h"
#include "app/download/window_download_context.h"
#include "shell/tasks.h"

namespace olto {

void start_download_file(const shell::App& app, shell::Invocation& invocation) {
  auto window = shell::command_arg_window(app, invocation);
  if (!window) return shell::command_reject(invocation, window.error());
  auto params = shell::command_arg_record(invocation, "params", download_file_params_table());
  if (!params) return shell::command_reject(invocation, params.error());
  // The download holds its thread for as long as network and disk take, and waits for the
  // main thread for cookies: it belongs on the pool for blocking work.
  shell::runtime_spawn_blocking(
      [call = std::move(invocation), context = WindowDownloadContext(app, *window), params = *params]() mutable {
        shell::command_resolve_async(call, shell::command_null_answer(run_download(context, params)));
      });
}

}  // namespace olto
