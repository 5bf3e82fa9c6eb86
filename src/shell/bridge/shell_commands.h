#pragma once
// The shell's own page commands, checked against the capabilities like every command:
//   "plugin:window|<word>" for close, start_dragging, is_fullscreen, set_fullscreen,
//     toggle_maximize, maximize, minimize, theme and set_resizable, acting on the window
//     that the argument `label` names (default: the calling window);
//   "plugin:shell|open" with `path` (and `with`, which must be absent): opens a web, mail
//     or telephone address with the desktop's default handler. A link that a frame of the
//     page handed on comes with `frame`, the number the page's own script gave that frame: it
//     opens only for an unspent press of a person that landed in that frame (a mouse button
//     on what the frame showed there, or Enter or Space while it had the focus).
#include <string>

#include "shell/app.h"
#include "shell/bridge/command.h"

namespace olto::shell {

// Serves the command when it is one of the above; returns whether it did.
bool serve_shell_command(const App& app, Invocation& invocation);

// The shell's own main-frame page scripts, installed right after the bridge: the listener
// that sends new-tab links to the desktop's default handler.
inline constexpr const char* kShellPageScripts[] = {"/olto/shell/open_new_tab_links.js"};

// Whether "plugin:shell|open" opens `address`: it must match
// ^((mailto:(\w|\?))|(tel:(\w|\+\d))|(https?://\w+)).+ (word characters in the Unicode
// sense), and hold no control character (C0 or DEL) anywhere.
bool shell_open_allowed(const std::string& address);

// Opens `address` with the desktop's default handler (never through a command line) and
// answers the invocation when the desktop has taken it or refused.
void shell_open_address(Invocation invocation, const std::string& address);

}  // namespace olto::shell
