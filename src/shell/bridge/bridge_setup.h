#pragma once
// The page command bridge on every webview of an application: each webview gets the
// bridge first, then the shell's own page scripts, and each page command is routed
// through the capability check to the shell's own commands or the application's handler.
#include "shell/app.h"
#include "shell/bridge/bridge.h"

namespace olto::shell {

// The webview setup that installs all this; app_builder_new puts it first.
WebviewSetup bridge_webview_setup();

// One page command, on the main thread: "Command {} not allowed by ACL" when no capability
// grants it to the caller's window label and page address; else the shell's own command of
// that name, else the application's command handler; "Command {} not found" when nobody
// serves the name.
void route_page_command(const App& app, BridgeCall call);

}  // namespace olto::shell
