#pragma once
// Internal: a page's window.close(). The engine takes it for done as soon as it passes it on
// (the page's window.closed turns true for good) even where the window's page close gate keeps
// the window. So the engine extension hands the program the close() of a page whose window has
// a gate instead of passing it to the engine (see web_process/frame_windows.cpp), and asks, as
// each page starts, which kind its window is. Main thread only.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app_core.h"

namespace olto::shell::detail {

// The extension's question of a new page (answered with whether its close() comes to the
// program), and a page's close() that came.
inline constexpr const char* kHowPageClosesMessage = "olto:how-page-closes";
inline constexpr const char* kPageAsksToCloseMessage = "olto:page-asks-to-close";

// Answers the extension for the pages of `view`, the engine's view for a page's request
// included, whose window is not built yet.
void watch_page_close(WebKitWebView* view);

// Whether the window's page close gate lets its page close it; true without a gate.
bool gate_lets_page_close(const std::shared_ptr<WindowRecord>& record);

}  // namespace olto::shell::detail
