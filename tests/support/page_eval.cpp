/*
 * Drives a real webview from tests by turning the default GLib main context until a condition
 * holds, and by running script in a page to read its answer back as JSON. wait_until is the loop
 * the rest is built on: spin_for, run_in_page, await_page_value and load_and_wait all wait through
 * it, so page callbacks and signals arrive only while one of them is turning the loop. run_in_page
 * has the page serialise the awaited result and parses it here; page_answer and await_page_value
 * are thin layers over it.
 */
#include "support/page_eval.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/commit_watch.h"

namespace olto::test {

bool wait_until(const std::function<bool()>& done, double guard_seconds) {
  // The deadline is in microseconds: a guard of 2.5 s adds 2 500 000 to the monotonic clock.
  gint64 give_up = g_get_monotonic_time() + static_cast<gint64>(guard_seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > give_up) return false;
    // A non-blocking iteration answers false when nothing was ready to dispatch; sleeping 1 ms
    // then keeps the wait from busy-spinning the CPU while outside events are pending.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void spin_for(double seconds) {
  gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  // The guard is set 5 s past the wanted span so that the predicate, not the guard, ends the wait;
  // the answer is ignored because either way the time has passed.
  wait_until([&] { return g_get_monotonic_time() > until; }, seconds + 5);
}

Result<nlohmann::json> run_in_page(WebKitWebView* view, const std::string& body, const char* world) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> text;
    std::string error;
  };
  // Shared with the callback: a script caught in a page replacement may answer after we gave up.
  auto outcome = std::make_shared<Outcome>();
  // Wrapping the body in an async arrow lets it use await and return, and JSON.stringify turns the
  // result into a string; a body that returns nothing makes stringify give undefined, which is not
  // a string.
  std::string wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the heap copy of the shared pointer made for this call, so the
        // Outcome stays alive until this callback runs even if run_in_page has already returned.
        std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome* out = held->get();
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            out->text = text;
            g_free(text);
          } else {
            // A non-string answer, as JSON.stringify gives for undefined, reads as JSON null.
            out->text = "null";
          }
          g_object_unref(value);
        } else {
          out->error = error ? error->message : "script failed";
          g_clear_error(&error);
        }
        out->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  CommitWatch page(view);
  bool finished = wait_until([&] { return outcome->done || page.replaced(); });
  // With done false, finished true means the watch ended the wait and finished false means the
  // guard ran out.
  if (!outcome->done) return make_error(finished ? "the page was replaced or its window closed" : "script did not finish");
  if (!outcome->text) return make_error(outcome->error);
  // Parsing with exceptions off: an answer that is not JSON becomes a discarded value instead of a
  // throw.
  auto json = nlohmann::json::parse(*outcome->text, nullptr, false);
  if (json.is_discarded()) return make_error("script answered no JSON: " + *outcome->text);
  return json;
}

nlohmann::json await_page_value(WebKitWebView* view, const std::string& body) {
  nlohmann::json value;
  wait_until([&] {
    auto read = run_in_page(view, body);
    // A failing script counts as null, so both errors and not-yet-ready values keep the polling
    // going until the guard ends it.
    value = read.ok() ? *read : nlohmann::json();
    return !value.is_null();
  });
  return value;
}

bool load_and_wait(WebKitWebView* view, const std::string& url) {
  bool finished = false;
  gulong handler = g_signal_connect(view, "load-changed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                      // Only the final stage of the load sets the flag; the
                                      // started, redirected and committed stages are ignored.
                                      if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                    }),
                                    &finished);
  webkit_web_view_load_uri(view, url.c_str());
  bool ok = wait_until([&] { return finished; });
  // Disconnecting before returning matters because the handler writes through a pointer to this
  // stack frame's flag.
  g_signal_handler_disconnect(view, handler);
  return ok;
}

nlohmann::json page_answer(WebKitWebView* view, const std::string& body) {
  auto result = run_in_page(view, body);
  // EXPECT rather than ASSERT: the failure is recorded and the test goes on with null as the
  // answer.
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : nlohmann::json();
}

}  // namespace olto::test
