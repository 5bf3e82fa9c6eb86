/*
 * Gives each webview a PasteConsent that its key handlers arm on Ctrl+V and its permission handler
 * spends on a clipboard read. The setup hangs one ViewConsent on the view as object data, so it is
 * freed together with the view, and the three signal handlers all share it. A clipboard request is
 * allowed only while the consent is armed and fresh, and only while the view's URI is covered by a
 * capability of the window's label. Every other clipboard request is denied.
 */
#include "shell/clipboard_consent.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/bridge/capability_store.h"

namespace olto::shell {
namespace {

constexpr char kConsentKey[] = "olto-paste-consent";

struct ViewConsent {
  // Weak: the application owns the window that owns the view that owns this.
  std::weak_ptr<detail::AppCore> app;
  std::string window_label;
  PasteConsent consent;
};

bool is_v(const GdkEventKey* event) { return event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V; }

// Ctrl alone with V: the paste keystroke that the page's paste completion answers.
bool is_paste_chord(const GdkEventKey* event) {
  // Any of Shift, Alt, Super or Meta held with Ctrl makes it another chord, so Ctrl+Shift+V does
  // not arm the consent. Lock states such as Caps Lock are not in the mask and do not block it.
  constexpr guint modifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  return is_v(event) && (event->state & modifiers) == GDK_CONTROL_MASK;
}

// The page and the engine still get every key.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (is_paste_chord(event)) static_cast<ViewConsent*>(data)->consent.paste_pressed(g_get_monotonic_time());
  return FALSE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (is_v(event)) static_cast<ViewConsent*>(data)->consent.v_released(g_get_monotonic_time());
  return FALSE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  auto* state = static_cast<ViewConsent*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  auto core = state->app.lock();
  // False when the application is gone or the view has no URI yet. In either case the request is
  // denied.
  bool own_page = core && uri && app_capabilities(App(core)).covers(state->window_label, uri);
  // Taken first: a read that is refused still uses up the keystroke's consent.
  if (state->consent.take(g_get_monotonic_time()) && own_page) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE because the request is answered here. Returning FALSE for other request kinds leaves them
  // to other handlers.
  return TRUE;
}

}  // namespace

void PasteConsent::paste_pressed(gint64 now) {
  armed_ = true;
  armed_at_ = now;
}

void PasteConsent::v_released(gint64 now) {
  // A release only restarts the clock of a consent that is still armed, so the five seconds count
  // from the release. For example, a release at 2 s allows a read up to 7 s. After a take, a
  // release cannot arm it again.
  if (armed_) armed_at_ = now;
}

bool PasteConsent::take(gint64 now) {
  // Armed at 1,000,000 µs and taken at 6,000,001 µs gives 5,000,001, which is over the limit, so
  // the read is refused. The consent is disarmed whatever the outcome.
  bool allowed = armed_ && now - armed_at_ <= kValidMicroseconds;
  armed_ = false;
  return allowed;
}

WebviewSetup clipboard_consent_webview_setup() {
  return [](const WebviewWindow& window, WebKitWebView* view, WebKitUserContentManager*) {
    auto* state = new ViewConsent{window.app().core(), window.label(), {}};
    g_object_set_data_full(G_OBJECT(view), kConsentKey, state,
                           [](gpointer data) { delete static_cast<ViewConsent*>(data); });
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), state);
    g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), state);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), state);
  };
}

}  // namespace olto::shell
