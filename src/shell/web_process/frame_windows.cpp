// The shell's part inside the engine's web processes, loaded by the engine as a web process
// extension (see shell/web_context.cpp). It tells each page's view when its process ends (by
// a pipe, below), and the script that the application hands over runs in
// the page's own world of every frame's window, main frame included, at the moment the
// engine makes that window and before anything else can touch it. A page script added to
// the page's content cannot promise that: the engine does not run page scripts in a frame
// that is born with a javascript: address, so a frame could always make a window of its own
// that nothing was installed in. The engine's "window-object-cleared" comes for every window
// of every frame, that one included.
//
// It also hands the program a page's window.close() where the program decides about its
// window (below), so that a close the program refuses leaves the page as it was.
//
// Built as a module of its own, never part of the program; it may use GLib, JavaScriptCore
// and the engine's web process API only.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

namespace {

// The application's script, for the life of the process.
char* frame_window_script = nullptr;

// One write, as the program's own lines (util/log.h, which this module does not link).
void report_exception(JSCContext* context, const char* what) {
  if (JSCException* exception = jsc_context_get_exception(context)) {
    std::fprintf(stderr, "[Olto] %s failed: %s\n", what, jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
}

// ---- a page's window.close() --------------------------------------------------------------
//
// The engine takes a page's window.close() for done the moment it passes it on: the page's
// window.closed turns true for good, and a second close() asks nothing, even where the program
// keeps the window (the main window and extra windows are the person's to close). So in a
// page whose window the program decides about, close() never reaches the engine's own: it
// asks the program (once a page), and the page stays as it was until its window really goes.
// The program tells each page, as it starts, which it is; a page that has not heard yet asks
// the program too, which closes a window of the other kind the engine's way.

enum class PageClose { Untold, ByEngine, ByProgram };
constexpr const char* kPageCloseKey = "olto-page-close";

PageClose page_close_of(WebKitWebPage* page) {
  return page ? static_cast<PageClose>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(page), kPageCloseKey)))
              : PageClose::Untold;
}

void on_page_close_told(GObject* source, GAsyncResult* result, gpointer) {
  auto* page = WEBKIT_WEB_PAGE(source);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
  if (!reply) return;  // the view did not answer: the page asks the program
  GVariant* by_program = webkit_user_message_get_parameters(reply);
  if (by_program && g_variant_is_of_type(by_program, G_VARIANT_TYPE_BOOLEAN)) {
    PageClose told = g_variant_get_boolean(by_program) ? PageClose::ByProgram : PageClose::ByEngine;
    g_object_set_data(G_OBJECT(page), kPageCloseKey, GINT_TO_POINTER(static_cast<int>(told)));
  }
  g_object_unref(reply);
}

// The script functions below may outlive their page: they hold it weakly.
GWeakRef* weak_page(WebKitWebPage* page) {
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, page);
  return ref;
}
void free_weak_page(gpointer data) {
  g_weak_ref_clear(static_cast<GWeakRef*>(data));
  g_free(data);
}

gboolean close_asks_program(gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  bool by_engine = page_close_of(page) == PageClose::ByEngine;
  g_clear_object(&page);
  return !by_engine;
}

// The name is the program's (shell/page_close.h), which this module does not include.
void ask_program_to_close(gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (!page) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("olto:page-asks-to-close", nullptr), nullptr,
                                       nullptr, nullptr);
  g_object_unref(page);
}

// Run in the page's top window as the engine makes it, with the two questions above.
constexpr const char* kCloseScript = R"js((asksProgram, askProgram) => {
  'use strict';
  const own = window;
  const engineClose = own.close;
  const apply = Reflect.apply;
  let asked = false;
  Object.defineProperty(own, 'close', {
    value: function close() {
      if (!asksProgram()) return apply(engineClose, this, []);
      if (!asked) {
        asked = true;
        askProgram();
      }
    },
    writable: true, enumerable: true, configurable: false,
  });
})js";

void hand_close_to_program(JSCContext* context, WebKitWebPage* page) {
  JSCValue* install = jsc_context_evaluate_with_source_uri(context, kCloseScript, -1, "olto:page-close", 1);
  JSCValue* asks = jsc_value_new_function(context, nullptr, G_CALLBACK(close_asks_program), weak_page(page),
                                          free_weak_page, G_TYPE_BOOLEAN, 0);
  JSCValue* ask = jsc_value_new_function(context, nullptr, G_CALLBACK(ask_program_to_close), weak_page(page),
                                         free_weak_page, G_TYPE_NONE, 0);
  JSCValue* done = jsc_value_is_function(install)
                       ? jsc_value_function_call(install, JSC_TYPE_VALUE, asks, JSC_TYPE_VALUE, ask, G_TYPE_NONE)
                       : nullptr;
  report_exception(context, "The page's close");
  g_clear_object(&done);
  g_object_unref(ask);
  g_object_unref(asks);
  g_clear_object(&install);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate_with_source_uri(context, frame_window_script, -1, "olto:frame-window", 1);
  report_exception(context, "The script of a frame's new window");
  g_clear_object(&result);
  if (webkit_frame_is_main_frame(frame)) hand_close_to_program(context, page);
  g_object_unref(context);
}

// The read end of a pipe whose write end only this process holds, open until it ends
// however it ends: each page hands its view a copy of the read end, which hangs up when the
// process is gone, so that the program learns of an end that the engine does not report
// (shell/web_process_ends.h, whose message name this is). One pipe for the process, however
// many pages it holds over its life. Close-on-exec: no program it starts holds it.
int life_pipe_read_end = -1;

void open_life_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) life_pipe_read_end = ends[0];  // ends[1] is held for life
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("olto:how-page-closes", nullptr), nullptr,
                                       on_page_close_told, nullptr);
  if (life_pipe_read_end < 0) return;
  GUnixFDList* fds = g_unix_fd_list_new();
  if (g_unix_fd_list_append(fds, life_pipe_read_end, nullptr) >= 0) {  // the list sends a copy
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new_with_fd_list("olto:web-process-life", nullptr, fds), nullptr, nullptr, nullptr);
  }
  g_object_unref(fds);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  open_life_pipe();
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  auto* script = const_cast<GVariant*>(data);
  if (!script || !g_variant_is_of_type(script, G_VARIANT_TYPE_STRING)) return;
  frame_window_script = g_variant_dup_string(script, nullptr);
  // Only the page's own world: that is where the page's scripts run.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
