#pragma once
// A window never stays blank or dead: a page that cannot be loaded, and a web process that
// keeps crashing, end on a small built-in offline page with a "Try Again" button; a crash
// is first simply reloaded, at most twice a minute over all windows together.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace olto {

// The times of the automatic reloads after crashes. Keeps at most two, all under a minute
// old.
class CrashLog {
 public:
  using Clock = std::chrono::steady_clock;
  // Yes (and the instant is recorded) while fewer than two reloads happened in the 60
  // seconds before `now`.
  bool should_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

// The one log of the process, for all windows; main thread only.
bool should_reload_after_crash();

// Whether a failed load shows the offline page; cancelled navigations, policy and plug-in
// failures and about: addresses stay with the engine.
bool shows_offline_page(GQuark domain, int code, std::string_view failing_uri);

// The complete offline page naming `host` (escaped), in English or Chinese.
std::string offline_page_html(std::string_view host, bool chinese);

// Shows the offline page for `uri` in `view`, under that address, so that "Try Again"
// loads that address again.
void show_offline_page(WebKitWebView* view, const std::string& uri);

// What follows the end of a view's web process: a reload while should_reload_after_crash
// says yes, else the offline page for the view's current address.
void recover_after_web_process_end(WebKitWebView* view);

// The "load-failed" and "web-process-terminated" handlers.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* failing_uri, GError* error,
                        gpointer data);
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);

}  // namespace olto
