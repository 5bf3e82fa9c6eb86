#pragma once
// The page command bridge of a webview: the internal page object
// (window.__SHELL_INTERNALS__) in the main frame, and the native receiver that turns each
// request into an Invocation.
//
// Who is calling is decided here, natively: the webview that the request names (each
// committed document is told its webview's number in the shell's own script world, which
// page scripts cannot enter), that webview's window label, and the address of the page it
// has committed. A request whose page reports another origin than the committed one (a
// page that was already being replaced when it sent) is refused, so a page never borrows
// the rights of the page that follows it.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/bridge/command.h"
#include "util/result.h"

namespace olto::shell {

// The script world of the native channel and the channel's name there. Only the shell's
// own main-frame script runs in that world; page scripts cannot enter it.
inline constexpr const char* kBridgeWorld = "olto-shell-bridge";
inline constexpr const char* kBridgeChannel = "oltoShellBridge";

struct BridgeCall {
  std::string page_url;   // committed address of the sending page
  Invocation invocation;  // command, arguments, window label and answer channel
};

// Called on the main thread for every request; it must answer through the invocation's
// reply exactly once (an invocation dropped unanswered rejects the page's promise).
using BridgeDispatch = std::function<void(BridgeCall call)>;

// Installs the bridge for `view`, whose content manager is `manager`. The page-side scripts
// go into the manager first, at document start in the main frame only, so every script
// added afterwards finds __SHELL_INTERNALS__; a manager shared by several webviews (a page
// and the windows it opened share theirs) gets them once. Answers whether the manager got
// the scripts now (false: it had them already). Fails for a webview that has a bridge.
Result<bool> bridge_install(WebKitWebView* view, WebKitUserContentManager* manager,
                      const std::string& window_label, BridgeDispatch dispatch);

// Adds a main-frame page script at document start; the shell's own scripts use it.
void bridge_add_main_frame_script(WebKitUserContentManager* manager, const std::string& source);

}  // namespace olto::shell
