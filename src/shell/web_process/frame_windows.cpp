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

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate_with_source_uri(context, frame_window_script, -1, "olto:frame-window", 1);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    // One write, as the program's own lines (util/log.h, which this module does not link).
    std::fprintf(stderr, "[Olto] The script of a frame's new window failed: %s\n", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  g_clear_object(&result);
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
