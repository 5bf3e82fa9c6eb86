#pragma once
// Operations on the webview of a window: on the main thread, as in shell/window.h. Those that
// downloads use from their worker (webview_eval_script, webview_url, webview_cookies_for_url)
// may be called from any thread: a change is then handed to the main loop (the answer only
// says that it could be handed over), a read waits for the main loop's answer.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/window.h"
#include "util/result.h"

namespace olto::shell {

// Runs `script` in the page's main frame; its value is dropped. Any thread.
Status webview_eval_script(const WebviewWindow& window, const std::string& script);

// Runs `script` in the page's main frame and hands `done` its value as JSON text ("null"
// for undefined) or the script's exception text. `done` runs on the main thread.
Status webview_evaluate(const WebviewWindow& window, const std::string& script,
                        std::function<void(Result<std::string> json)> done);

// The program's own loads, which the window's guard lets through wherever they go.
Status webview_load_url(const WebviewWindow& window, const std::string& url);
Status webview_reload(const WebviewWindow& window);
// The same for handlers that have only the native view (load-failed, web-process-terminated):
// a reload of its page, and a page of the program's own shown under `address`.
void webview_native_reload(WebKitWebView* view);
void webview_native_load_alternate_html(WebKitWebView* view, const std::string& html, const std::string& address,
                                        const char* base_uri);
// Steps the page's history back or forward as the program's own load, which the window's
// guard lets through wherever it goes. Nothing happens when there is no page that way.
Status webview_go_back(const WebviewWindow& window);
Status webview_go_forward(const WebviewWindow& window);
Status webview_set_zoom(const WebviewWindow& window, double factor);
Result<double> webview_zoom(const WebviewWindow& window);

// The current address of the page. Any thread.
Result<std::string> webview_url(const WebviewWindow& window);

struct Cookie {
  std::string name;
  std::string value;
};

// The cookies that the engine would send to `url`, from the webview's own data store.
// Waits for the engine's answer (on the main thread by running the loop meanwhile). Any thread.
Result<std::vector<Cookie>> webview_cookies_for_url(const WebviewWindow& window, const std::string& url);

// Runs `work` with the native webview.
Status webview_with_native(const WebviewWindow& window, const std::function<void(WebKitWebView*)>& work);

}  // namespace olto::shell
