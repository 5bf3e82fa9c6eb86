/*
 * Carries out each webview operation by running a lambda on the window's record through
 * change_window or query_window, or through their any-thread variants. Addresses go through the
 * program's URL parser before the window is touched. Loads the program starts itself (load,
 * reload, a history step, alternate HTML) first store their address in record.program_load_url, so
 * the window's guard can tell them apart. The engine's asynchronous answers reach GLib callbacks,
 * which take ownership of a heap object made by the caller. A cookie lookup then waits on a
 * promise, and on the main thread it keeps the loop turning while it waits.
 */
#include "shell/webview.h"

#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <future>
#include <memory>

#include "shell/run_script.h"
#include "shell/window_access.h"
#include "shell/window_wiring.h"
#include "util/url.h"

namespace olto::shell {

using detail::change_window;
using detail::query_window;
using detail::WindowRecord;

namespace {

using EvalDone = std::function<void(Result<std::string>)>;

// Takes back ownership of the EvalDone that webview_evaluate allocated, so it is freed on the
// error path and the success path alike.
void evaluation_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalDone> done(static_cast<EvalDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // An error without a GError reaches `done` as "script failed".
    std::string message = error ? error->message : "script failed";
    g_clear_error(&error);
    (*done)(make_error(message));
    return;
  }
  // Stays "null" both for undefined and for a value that jsc_value_to_json cannot serialize, which
  // returns null.
  std::string json = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* text = jsc_value_to_json(value, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(value);
  (*done)(std::move(json));
}

// The engine gets the serialization of the program's own (WHATWG) parser.
Result<std::string> absolute_url(const std::string& url) {
  auto parsed = url_parse(url);
  if (!parsed) return make_error("not an absolute URL: " + url);
  return parsed->href();
}

// Heap-allocated per lookup; cookies_ready owns and deletes it once the engine call has been made.
struct CookieQuery {
  std::promise<Result<std::vector<Cookie>>> answer;
};

void cookies_ready(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CookieQuery> query(static_cast<CookieQuery*>(data));
  GError* error = nullptr;
  GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  // The promise is fulfilled exactly once, with either the error or the list; an empty list gives
  // an empty vector.
  if (error) {
    query->answer.set_value(make_error(error->message));
    g_clear_error(&error);
    return;
  }
  std::vector<Cookie> found;
  for (GList* item = cookies; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    found.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
  }
  // Frees each SoupCookie and the list only after the names and values have been copied into
  // std::string.
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  query->answer.set_value(std::move(found));
}

}  // namespace

Status webview_eval_script(const WebviewWindow& window, const std::string& script) {
  // `script` is captured by value because the lambda may run on the main loop after this call has
  // returned.
  return detail::change_window_from_any_thread(window, [script](WindowRecord& record) -> Status {
    run_script_for_effect(record.view, script);
    return ok_status();
  });
}

Status webview_evaluate(const WebviewWindow& window, const std::string& script,
                        std::function<void(Result<std::string>)> done) {
  // `mutable` lets `done` move again, into the heap EvalDone that evaluation_finished frees.
  return change_window(window, [script, done = std::move(done)](WindowRecord& record) mutable -> Status {
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        evaluation_finished, new EvalDone(std::move(done)));
    return ok_status();
  });
}

Status webview_load_url(const WebviewWindow& window, const std::string& address) {
  // A bad address fails here, before the window is touched.
  auto url = absolute_url(address);
  if (!url) return make_error(url.error());
  return change_window(window, [url = *url](WindowRecord& record) -> Status {
    // Stored before load_uri so the address is already there when the engine asks the guard about
    // this load.
    record.program_load_url = url;
    webkit_web_view_load_uri(record.view, url.c_str());
    return ok_status();
  });
}

Status webview_reload(const WebviewWindow& window) {
  return change_window(window, [](WindowRecord& record) -> Status {
    webview_native_reload(record.view);
    return ok_status();
  });
}

// A reload's request names the referrer of the visit it loads again, not the program: the
// window's guard is told it is the program's by the address.
void webview_native_reload(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // Without a record or a current URI, the page still reloads, but unmarked.
  if (auto record = detail::record_for_view(view); record && uri) record->program_load_url = uri;
  webkit_web_view_reload(view);
}

void webview_native_load_alternate_html(WebKitWebView* view, const std::string& html, const std::string& address,
                                        const char* base_uri) {
  if (auto record = detail::record_for_view(view)) record->program_load_url = address;
  webkit_web_view_load_alternate_html(view, html.c_str(), address.c_str(), base_uri);
}

namespace {

Status step_history(const WebviewWindow& window, bool back) {
  return change_window(window, [back](WindowRecord& record) -> Status {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(record.view);
    WebKitBackForwardListItem* item =
        back ? webkit_back_forward_list_get_back_item(list) : webkit_back_forward_list_get_forward_item(list);
    // With no page in that direction nothing is marked or loaded.
    if (!item) return ok_status();
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    record.program_load_url = uri ? uri : "";
    webkit_web_view_go_to_back_forward_list_item(record.view, item);
    return ok_status();
  });
}

}  // namespace

Status webview_go_back(const WebviewWindow& window) { return step_history(window, true); }

Status webview_go_forward(const WebviewWindow& window) { return step_history(window, false); }

Status webview_set_zoom(const WebviewWindow& window, double factor) {
  // Written as !(factor > 0) so NaN is refused along with 0 and -1.
  if (!(factor > 0)) return make_error("zoom factor must be greater than 0");
  return change_window(window, [factor](WindowRecord& record) -> Status {
    webkit_web_view_set_zoom_level(record.view, factor);
    return ok_status();
  });
}

Result<double> webview_zoom(const WebviewWindow& window) {
  return query_window<double>(
      window, [](WindowRecord& record) -> Result<double> { return webkit_web_view_get_zoom_level(record.view); });
}

Result<std::string> webview_url(const WebviewWindow& window) {
  return detail::query_window_from_any_thread<std::string>(window, [](WindowRecord& record) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(record.view);
    // Before the first load commits, a null or empty URI is reported as an error rather than
    // returned as "".
    if (!uri || !*uri) return make_error("the page has no address yet");
    return std::string(uri);
  });
}

Result<std::vector<Cookie>> webview_cookies_for_url(const WebviewWindow& window, const std::string& address) {
  auto absolute = absolute_url(address);
  if (!absolute) return make_error(absolute.error());
  const std::string& url = *absolute;
  // The lambda below always returns Unit, so failure means the engine was never asked and
  // cookies_ready will never free the query.
  auto* query = new CookieQuery;
  auto answer = query->answer.get_future();
  // Captures `url` and `query` by reference; this holds because a read from any thread waits for
  // the main loop's answer.
  Status started = detail::query_window_from_any_thread<Unit>(window, [&](WindowRecord& record) -> Result<Unit> {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(record.view));
    webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(data), url.c_str(), nullptr,
                                      cookies_ready, query);
    return Unit{};
  });
  if (!started) {
    delete query;
    return make_error(started.error());
  }
  // The engine answers through the main loop: on the main thread keep it turning meanwhile.
  if (is_main_thread()) {
    // Blocking in get() here would stall the very loop that must run cookies_ready; off the main
    // thread, get() just waits.
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  return answer.get();
}

Status webview_with_native(const WebviewWindow& window, const std::function<void(WebKitWebView*)>& work) {
  // `work` runs synchronously inside the query, so taking it by reference is enough.
  return query_window<Unit>(window, [&](WindowRecord& record) -> Result<Unit> {
    work(record.view);
    return Unit{};
  });
}

}  // namespace olto::shell
