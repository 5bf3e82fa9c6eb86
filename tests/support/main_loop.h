#pragma once
// Driving GLib's default main loop from a test's main thread.
#include <chrono>
#include <functional>
#include <string>

#include "shell/window.h"
#include "util/result.h"

namespace olto::test {

// Runs the default main loop until `done` holds; false when `timeout` passed first. The
// timeout only guards against a hanging test; no test measures speed with it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the default main loop for a while (to let events that should NOT happen show up).
void pump_for(std::chrono::milliseconds duration);

// Evaluates `script` in the window's page and waits for its value as JSON text.
Result<std::string> eval_json(const shell::WebviewWindow& window, const std::string& script);

}  // namespace olto::test
