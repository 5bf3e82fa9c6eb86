#include "app/download/download_command.h"

#include "app/download/download.h"
#include "app/download/window_download_context.h"

namespace olto {

void start_download_file(const shell::App& app, shell::Invocation& invocation) {
  auto window = shell::command_arg_window(app, invocation);
  if (!window) return shell::command_reject(invocation, window.error());
  auto params = shell::command_arg_record(invocation, "params", download_file_params_table());
  if (!params) return shell::command_reject(invocation, params.error());
  // The download waits for the network without holding a thread, so any number run at once.
  start_download(std::make_shared<WindowDownloadContext>(app, *window), *params,
                 [call = std::move(invocation)](Status saved) mutable {
                   shell::command_resolve_async(call, shell::command_null_answer(std::move(saved)));
                 });
}

}  // namespace olto
