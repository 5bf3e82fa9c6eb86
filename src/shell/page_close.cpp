#include "shell/page_close.h"

#include "shell/window_wiring.h"

namespace olto::shell::detail {
namespace {

constexpr const char* kWatchedKey = "olto-page-close-watched";

// A page asked to close its window through the program. A window with a gate is the gate's to
// keep or close; any other closes the engine's way ("close", where the page may still ask
// whether to leave), as though the page's close() had gone to the engine.
void close_for_page(WebKitWebView* view) {
  auto record = record_for_view(view);
  if (record && record->page_close_gate) {
    if (gate_lets_page_close(record)) gtk_window_close(record->window);
    return;
  }
  webkit_web_view_try_close(view);
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kHowPageClosesMessage) == 0) {
    auto record = record_for_view(view);
    bool by_program = record && record->page_close_gate;
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(kHowPageClosesMessage, g_variant_new_boolean(by_program)));
    return TRUE;
  }
  if (g_strcmp0(name, kPageAsksToCloseMessage) == 0) {
    close_for_page(view);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void watch_page_close(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), kWatchedKey)) return;
  g_object_set_data(G_OBJECT(view), kWatchedKey, GINT_TO_POINTER(1));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

bool gate_lets_page_close(const std::shared_ptr<WindowRecord>& record) {
  if (!record->page_close_gate) return true;
  auto app = record->app.lock();
  return app && record->page_close_gate(window_handle(app, record));
}

}  // namespace olto::shell::detail
