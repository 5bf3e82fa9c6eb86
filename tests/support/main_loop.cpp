#include "support/main_loop.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "shell/webview.h"
#include "support/commit_watch.h"

namespace olto::test {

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
  // Shared with the callback: a script caught in a page replacement may answer after we gave up.
  auto answer = std::make_shared<std::optional<Result<std::string>>>();
  WebKitWebView* view = nullptr;
  // A closed window has no view; the evaluation below then reports it.
  static_cast<void>(shell::webview_with_native(window, [&](WebKitWebView* native) { view = native; }));
  test::CommitWatch page(view);
  auto started = shell::webview_evaluate(window, script, [answer](Result<std::string> value) { *answer = std::move(value); });
  if (!started) return make_error(started.error());
  bool finished = pump_until([&] { return answer->has_value() || page.replaced(); });
  if (*answer) return **answer;
  return make_error(finished ? "the page was replaced or its window closed" : "no answer from the page");
}

}  // namespace olto::test
