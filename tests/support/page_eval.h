#pragma once
// Driving a real webview from a test: turning the event loop until something happens, and
// running script in a page to read its answer.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/main_loop_wait.h"
#include "util/result.h"

namespace olto::test {

// Turns the main event loop until `done` holds. Gives up after `guard_seconds` (a guard
// against a hanging test, not a timing claim) and then answers false.
bool wait_until(const std::function<bool()>& done, double guard_seconds = kWaitGuardSeconds);
// Turns the main event loop for a short while, for things that must NOT happen.
void spin_for(double seconds);

// Runs `body` as the body of an async function in the main frame of `view` (or in the
// named script world) and gives its awaited result as JSON. A thrown error or a
// rejected promise gives the error's text; a script still running after the wait guard,
// "script did not finish".
Result<nlohmann::json> run_in_page(WebKitWebView* view, const std::string& body,
                                   const char* world = nullptr);

// run_in_page for a test body: the page's answer, or null after recording the script's
// error as a test failure.
nlohmann::json page_answer(WebKitWebView* view, const std::string& body);

// Runs `body` (as run_in_page does) until it gives a value other than null, and gives that
// value; null when it never did before the guard ran out.
nlohmann::json await_page_value(WebKitWebView* view, const std::string& body);

// Loads `url` and waits until the load has finished.
bool load_and_wait(WebKitWebView* view, const std::string& url);

}  // namespace olto::test
