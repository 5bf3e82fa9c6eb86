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
  enum class State {
    None,         // no pipe: the extension is missing, or the process ended and is dealt with
    Watching,     // the pipe is open: the process lives
    Reported,     // the engine reported the end first; the pipe's end will be no news
    Ending,       // the pipe hung up; the engine may still report it
  };
  int fd = -1;
  guint source = 0;
  State state = State::None;
};
constexpr const char* kLifeKey = "olto-web-process-life";
// How long after the pipe's end the engine's report of a crash is waited for. Not a guard
// against a page: a page cannot end its process sooner or later by it.
constexpr guint kEngineReportWithinMs = 500;

Life* life_of(WebKitWebView* view) { return static_cast<Life*>(g_object_get_data(G_OBJECT(view), kLifeKey)); }

void let_go(Life& life, Life::State state) {
  if (life.source) g_source_remove(life.source);
  if (life.fd >= 0) close(life.fd);
  life = Life{-1, 0, state};
}

// The end, once the engine has had its turn to report it.
gboolean after_engine_turn(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Life* life = life_of(view);
  if (!life || life->state != Life::State::Ending) return G_SOURCE_REMOVE;
  life->state = Life::State::None;
  auto record = record_for_view(view);
  auto app = record ? record->app.lock() : nullptr;
  if (!app) return G_SOURCE_REMOVE;
  log_line("The web process of the window " + record->label + " ended without a report from the engine");
  if (record->web_process_end_handler) record->web_process_end_handler(window_handle(app, record));
  return G_SOURCE_REMOVE;
}

gboolean on_hung_up(gint, GIOCondition, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Life* life = life_of(view);
  if (!life) return G_SOURCE_REMOVE;
  life->source = 0;  // removed by returning
  bool reported = life->state == Life::State::Reported;
  let_go(*life, reported ? Life::State::None : Life::State::Ending);
  // The engine learns of a process that crashed from its own connection to it, which hangs
  // up at the same moment, and reports it a moment later, by way of a thread of its own; a
  // reload asked for before it has would go to the dead process and be lost. (One it ended
  // itself it had dealt with before the process went.) A report that comes later still is
  // taken care of by the program's handlers of it, as ever: at worst the page loads twice.
  if (!reported) {
    g_timeout_add_full(G_PRIORITY_LOW, kEngineReportWithinMs, after_engine_turn, g_object_ref(view), g_object_unref);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessLifeMessage) != 0) return FALSE;
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return TRUE;
  Life* life = life_of(view);
  let_go(*life, Life::State::Watching);
  life->fd = fd;
  // The pipe hangs up when its last holder, the web process, is gone.
  life->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_hung_up, view);
  return TRUE;
}

// The program's handlers of the report take care of this end.
void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  Life* life = life_of(view);
  if (!life) return;
  life->state = life->state == Life::State::Watching ? Life::State::Reported : Life::State::None;
}

}  // namespace

void watch_web_process(WebKitWebView* view) {
  if (life_of(view)) return;
  g_object_set_data_full(G_OBJECT(view), kLifeKey, new Life, [](gpointer p) {
    auto* life = static_cast<Life*>(p);
    let_go(*life, Life::State::None);
    delete life;
  });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace olto::shell::detail
