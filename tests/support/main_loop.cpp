#include "support/main_loop.h"

#include <glib.h>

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
  std::optional<Result<std::string>> answer;
  auto started = shell::webview_evaluate(window, script, [&](Result<std::string> value) { answer = std::move(value); });
  if (!started) return make_error(started.error());
  if (!pump_until([&] { return answer.has_value(); })) return make_error("no answer from the page");
  return *answer;
}

}  // namespace olto::testing
