#include "support/main_loop.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "shell/webview.h"

namespace olto::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Never block for long, so that the deadline is checked even when nothing happens.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

Result<std::string> eval_json(const shell::WebviewWindow& window, const std::string& script) {
  // Shared with the callback: a script caught in a page replacement may answer after we gave up,
  // or never; once a new document commits, give up so that a caller polling the page asks again.
  struct Outcome {
    std::optional<Result<std::string>> answer;
    bool replaced = false;
  };
  auto outcome = std::make_shared<Outcome>();
  gulong on_load = 0;
  WebKitWebView* view = nullptr;
  // A closed window has no view; the evaluation below then reports it.
  static_cast<void>(shell::webview_with_native(window, [&](WebKitWebView* native) {
    view = WEBKIT_WEB_VIEW(g_object_ref(native));
    on_load = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_COMMITTED) static_cast<Outcome*>(data)->replaced = true;
                               }),
                               outcome.get());
  }));
  auto started = shell::webview_evaluate(window, script, [outcome](Result<std::string> value) { outcome->answer = std::move(value); });
  bool finished = started && pump_until([&] { return outcome->answer.has_value() || outcome->replaced; });
  if (view) {
    g_signal_handler_disconnect(view, on_load);
    g_object_unref(view);
  }
  if (!started) return make_error(started.error());
  if (outcome->answer) return *outcome->answer;
  return make_error(finished ? "the page was replaced" : "no answer from the page");
}

}  // namespace olto::testing
