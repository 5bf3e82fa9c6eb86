#include "shell/web_process_ends.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include "shell/window_wiring.h"
#include "util/log.h"

namespace olto::shell::detail {
namespace {

// The pipe of the process that holds the view's page now. A page moved to another process
// (a reload after an end, a swap on a load of another site) brings the new process's pipe,
// and the old one is let go: only the page's own process ending counts.
struct Life {
  int fd = -1;
  guint watch = 0;
  // The engine has reported the end of the process whose pipe is watched: its hang-up is no
  // news.
  bool reported = false;
  // The pipe hung up before any report: the engine's report is waited for.
  guint awaiting_report = 0;
};
constexpr const char* kLifeKey = "olto-web-process-life";
// How long after the pipe's end the engine's report of a crash is waited for. The engine
// learns of a crash from its own connection to the process, which hangs up at the same moment,
// and reports it a moment later by way of a thread of its own; a reload asked for before it
// has would go to the dead process and be lost. An end it brings about itself it has dealt
// with before the process goes. Generous, for a loaded machine: a report later still would
// run the recovery twice (the page loads twice). Not a guard against a page: a page cannot
// make its process end sooner or later by it.
constexpr guint kEngineReportWithinMs = 2000;

Life* life_of(WebKitWebView* view) { return static_cast<Life*>(g_object_get_data(G_OBJECT(view), kLifeKey)); }

void stop_watching(Life& life) {
  if (life.watch) g_source_remove(life.watch);
  if (life.fd >= 0) close(life.fd);
  life.watch = 0;
  life.fd = -1;
  life.reported = false;
}

void stop_awaiting_report(Life& life) {
  if (life.awaiting_report) g_source_remove(life.awaiting_report);
  life.awaiting_report = 0;
}

// No report came: the engine ended the process itself. Where it has already brought the
// page up again in a new process (its own reload, once), whose pipe the view now watches,
// the page lives and is left to it: a second load would only cost the page its state again.
gboolean on_no_report(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Life* life = life_of(view);
  if (life) life->awaiting_report = 0;
  auto record = record_for_view(view);
  auto app = record ? record->app.lock() : nullptr;
  if (!app) return G_SOURCE_REMOVE;
  bool brought_up_again = life && life->fd >= 0;
  log_line("The web process of the window " + record->label + " ended without a report from the engine" +
           (brought_up_again ? "; the engine brought its page up again" : ""));
  if (!brought_up_again && record->web_process_end_handler) record->web_process_end_handler(window_handle(app, record));
  return G_SOURCE_REMOVE;
}

gboolean on_hung_up(gint, GIOCondition, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Life* life = life_of(view);
  if (!life) return G_SOURCE_REMOVE;
  life->watch = 0;  // removed by returning
  bool reported = life->reported;
  stop_watching(*life);
  // A page of the process that the engine has just brought up for its own reload does not
  // cancel the wait: that process is not the one that ended.
  if (!reported && !life->awaiting_report) {
    life->awaiting_report = g_timeout_add_full(G_PRIORITY_DEFAULT, kEngineReportWithinMs, on_no_report,
                                               g_object_ref(view), g_object_unref);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessLifeMessage) != 0) return FALSE;
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return TRUE;
  Life* life = life_of(view);
  stop_watching(*life);
  life->fd = fd;
  // The pipe hangs up when its last writer, the web process, is gone.
  life->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_hung_up, view);
  return TRUE;
}

// The program's handlers of the report take care of this end.
void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  Life* life = life_of(view);
  if (!life) return;
  if (life->awaiting_report) {
    stop_awaiting_report(*life);
  } else if (life->fd >= 0) {
    life->reported = true;
  }
}

}  // namespace

void watch_web_process(WebKitWebView* view) {
  if (life_of(view)) return;
  g_object_set_data_full(G_OBJECT(view), kLifeKey, new Life, [](gpointer p) {
    auto* life = static_cast<Life*>(p);
    stop_watching(*life);
    stop_awaiting_report(*life);
    delete life;
  });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace olto::shell::detail
