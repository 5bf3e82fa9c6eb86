/*
 * Hooks each webview's bridge to command routing. Each request passes the application's capability
 * check, then goes to the shell's own commands, then the application's handler, and is rejected
 * when none serves it. The shell's page scripts follow the bridge only on a content manager that
 * just got it.
 */
#include "shell/bridge/bridge_setup.h"

#include "shell/bridge/capability_store.h"
#include "shell/resources.h"
#include "shell/bridge/shell_commands.h"
#include "util/log.h"

namespace olto::shell {

void route_page_command(const App& app, BridgeCall call) {
  Invocation& invocation = call.invocation;
  // The capability check comes first, so even the shell's own commands need a grant.
  if (!app_capabilities(app).allows(invocation.command, invocation.window_label, call.page_url)) {
    command_reject(invocation, command_not_allowed_message(invocation.command));
    return;
  }
  if (serve_shell_command(app, invocation)) return;
  const CommandHandler& handler = app.command_handler();
  // The handler may be empty. It answers false for names it does not serve.
  if (handler && handler(app, invocation)) return;
  command_reject(invocation, command_not_found_message(invocation.command));
}

WebviewSetup bridge_webview_setup() {
  return [](const WebviewWindow& window, WebKitWebView* view, WebKitUserContentManager* content) {
    App app = window.app();
    // App is captured by value, so every dispatch carries its own copy.
    auto installed = bridge_install(view, content, window.label(),
                                    [app](BridgeCall call) { route_page_command(app, std::move(call)); });
    if (!installed) {
      log_line("No page commands in window '" + window.label() + "': " + installed.error());
      return;
    }
    if (!*installed) return;  // the shared content manager has the shell's scripts already
    for (const char* script : kShellPageScripts) {
      auto source = embedded_text(script);
      // A missing script is logged and skipped; the others are still added.
      if (!source) {
        log_line(std::string("Missing page script ") + script + ": " + source.error());
        continue;
      }
      bridge_add_main_frame_script(content, *source);
    }
  };
}

}  // namespace olto::shell
