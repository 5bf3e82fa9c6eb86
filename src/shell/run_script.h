#pragma once
// Running a script in a webview for its effect alone.
#include <webkit2/webkit2.h>

#include <string>

namespace olto::shell {

// Runs `script` in the main frame of `view`, in the script world `world` (the page's own when
// null), and drops its value. Main thread only.
void run_script_for_effect(WebKitWebView* view, const std::string& script, const char* world = nullptr);

}  // namespace olto::shell
