/*
 * Builds and runs the application. It sets process limits and the WebKit environment, loads the
 * two embedded configuration documents, derives the start-up options, registers plugins and
 * handlers on the builder, builds the app and enters its loop. The handlers share one RevealFlag
 * created here and captured by copy in each lambda, so the page-load, setup, window-event and
 * second-instance paths all see the same reveal state.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/window.h"
#include "app/window_state_flags.h"
#include "lib/exit_signals.h"
#include "lib/lifecycle.h"
#include "lib/process_limits.h"
#include "lib/setup.h"
#include "lib/startup_options.h"
#include "lib/webkit_environment.h"
#include "shell/app.h"
#include "shell/desktop_bus.h"
#include "shell/notifications_plugin.h"
#include "shell/opener_plugin.h"
#include "shell/single_instance_plugin.h"
#include "shell/window_state/window_state.h"
#include "shell/window_state/window_state_plugin.h"
#include "shell/resources.h"
#include "util/log.h"

namespace olto {
namespace {

// A configuration that does not read stops the program before anything is built.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // std::abort ends the process through SIGABRT without running exit handlers.
  std::abort();
}

OltoConfig load_olto_config() {
  auto text = shell::embedded_text("/olto/config/olto.json");
  // A missing resource and a parse error stop the program with the same message prefix.
  if (!text) stop("Failed to parse olto config: " + text.error());
  auto config = parse_olto_config(*text);
  if (!config) stop("Failed to parse olto config: " + shell::to_string(config.error()));
  return std::move(config).value();
}

ShellConfig load_shell_config() {
  auto text = shell::embedded_text("/olto/assets/shell.json");
  if (!text) stop("Failed to parse corvanta config: " + text.error());
  auto config = parse_shell_config(*text);
  if (!config) stop("Failed to parse corvanta config: " + config.error());
  return std::move(config).value();
}

}  // namespace

void run() {
  // These come first, before the builder creates any thread or window, as the process-wide
  // settings require.
  apply_process_limits();
  apply_webkit_environment();
  OltoConfig config = load_olto_config();
  ShellConfig shell_config = load_shell_config();

  shell::AppBuilder builder = shell::app_builder_new();
  // derive_startup_options reads windows.front(), so an empty window list must stop the program
  // before it, with exit status 1.
  if (config.windows.empty()) {
    std::fprintf(stderr, "%s\n", kNoWindowConfigError);
    std::exit(1);
  }
  const StartupOptions options = derive_startup_options(config);
  // The single-instance claim is the first to need the bus: its handshake runs meanwhile.
  // Without that claim the launcher badge is: its later session_bus() then finds the
  // connection made instead of waiting on the main thread for the bus's handshake.
  shell::session_bus_connect_early();
  // The atomic lets the one-shot exchange hold even when callers run on different threads.
  auto initial_reveal_done = std::make_shared<std::atomic<bool>>(false);

  shell::app_builder_add_plugin(builder, shell::plugin_window_state_new(restore_state_flags(options.fullscreen),
                                                                       shell::is_window_state_tracked));
  shell::app_builder_add_plugin(builder, shell::plugin_notification_new());
  shell::app_builder_add_plugin(builder, shell::plugin_opener_new());
  // With multi_instance every launch runs on its own; otherwise a second launch is redirected to
  // this instance's on_second_instance.
  if (!options.multi_instance) {
    shell::app_builder_add_plugin(
        builder, shell::plugin_single_instance_new(
                     [initial_reveal_done, multi_window = options.multi_window](
                         const shell::App& app, const std::vector<std::string>& argv, const std::string& cwd) {
                       on_second_instance(app, argv, cwd, initial_reveal_done, multi_window);
                     }));
  }

  shell::app_builder_set_page_load_handler(
      builder, [initial_reveal_done, start_hidden = options.start_hidden, fullscreen = options.fullscreen](
                   const shell::WebviewWindow& window, const shell::PageLoadEvent& event) {
        on_page_load(window, event, initial_reveal_done, start_hidden, fullscreen);
      });
  shell::app_builder_set_command_handler(builder, dispatch_command);
  shell::app_builder_set_setup_hook(
      builder, [inputs = SetupInputs{shell_config, config, options, initial_reveal_done}](const shell::App& app) {
        return setup_app(app, inputs);
      });
  shell::app_builder_set_window_event_handler(
      builder, [initial_reveal_done, remember = options.remember_last_url, hide = options.hide_on_close](
                   const shell::WebviewWindow& window, shell::WindowEvent& event) {
        on_window_event(window, event, initial_reveal_done, remember, hide);
      });

  auto app = shell::app_build(std::move(builder));
  if (!app) {
    // This error goes to the log, unlike the configuration errors, which go to stderr.
    log_line("Fatal error while building corvanta application: " + app.error());
    std::exit(1);
  }
  // Signals are hooked only after the build, because quitting needs a built app.
  quit_on_exit_signals(*app);
  // The run handler saves the address and ends downloads when the loop reports Exit.
  shell::app_run(*app, [remember = options.remember_last_url](const shell::App& app, shell::RunEvent& event) {
    on_run_event(app, event, remember);
  });
}

}  // namespace olto
