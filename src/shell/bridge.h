#pragma once
// The page command bridge of one webview: the internal page object
// (window.__SHELL_INTERNALS__) in the main frame, and the native receiver that turns each
// request into an Invocation.
//
// Who is calling is decided here, natively: the window label given at installation and
// the address of the page the webview has committed. A request whose page reports another
// origin than the committed one (a page that was already being replaced when it sent) is
// refused, so a page never borrows the rights of the page that follows it.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/command.h"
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

// Installs the bridge into `view`, whose own content manager is `manager`: the page-side
// scripts go in first, at document start in the main frame only, so every script added
// afterwards finds __SHELL_INTERNALS__. Fails when the content manager already carries a
// bridge (content managers shared between webviews cannot tell their senders apart).
Status bridge_install(WebKitWebView* view, WebKitUserContentManager* manager,
                      const std::string& window_label, BridgeDispatch dispatch);

// Adds a main-frame page script at document start; the shell's own scripts use it.
void bridge_add_main_frame_script(WebKitUserContentManager* manager, const std::string& source);

}  // namespace olto::shell
