#pragma once
// Internal: the end of a view's web process, as the kernel tells it. The engine reports a
// web process that crashed or ran out of memory ("web-process-terminated"), but not one it
// ended itself at its network process's request (which takes a request of a page for a
// forged one): it reloads the page once, without a word, and leaves it dead the next time.
// The program's engine extension hands each page's view one end of a pipe that its web
// process holds open for life (see web_process/frame_windows.cpp); the view learns its
// process ended when the pipe hangs up, whatever ended it, and that its page lives again
// when a new process's pipe comes. Main thread only.
#include <webkit2/webkit2.h>

namespace olto::shell::detail {

// The name of the extension's message that carries the pipe.
inline constexpr const char* kWebProcessLifeMessage = "olto:web-process-life";

// Watches the web process of `view`'s page from the extension's message on; an end the engine
// does not report goes to the web process end handler of the view's window, with one line,
// unless the engine has brought the page up again meanwhile.
void watch_web_process(WebKitWebView* view);

}  // namespace olto::shell::detail
