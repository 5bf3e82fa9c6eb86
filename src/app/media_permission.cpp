/*
 * Answers WebKit's camera, microphone and device-list permission requests for every webview it is
 * attached to. on_permission_request looks up the request's origin and device combination in one
 * process-wide MediaDecisions map. A known answer is applied at once; otherwise ask_user shows a
 * modal dialog, and its response handler stores the choice and answers the request later.
 * Device-list requests never prompt: they follow whether the origin has any allowed media key. All
 * of this runs on the GTK main thread, and the map has no lock of its own.
 */
#include "app/media_permission.h"

#include <gtk/gtk.h>

#include "app/recovery.h"
#include "util/url.h"

namespace olto {
namespace {

// One store for all windows, for the life of the process; main thread only.
MediaDecisions& media_decisions() {
  static MediaDecisions decisions;
  return decisions;
}

std::string page_url_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

std::string host_of(const std::string& page_url) {
  auto url = url_parse(page_url);
  // An address that does not parse gives an empty host, so the dialog then names no host.
  return url ? url->hostname() : std::string();
}

void apply_media_decision(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// Lives from the dialog's creation until its response handler is disconnected. The destroy notify
// then deletes it, dropping the reference it holds on the request, which keeps the request valid
// while the user decides.
struct DialogState {
  std::optional<std::string> key;  // none: an opaque origin, nothing is remembered
  WebKitPermissionRequest* request;
  bool answered = false;

  ~DialogState() { g_object_unref(request); }
};

void on_permission_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  // Only the first response counts and any later one is ignored, so the request is answered and
  // remembered at most once.
  if (state->answered) return;
  state->answered = true;
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    bool allowed = response == GTK_RESPONSE_ACCEPT;
    if (state->key) media_decisions().remember(*state->key, allowed);
    apply_media_decision(state->request, allowed);
  } else {
    // Closed without a choice: this request is refused and the next one asks again.
    webkit_permission_request_deny(state->request);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void ask_user(WebKitWebView* view, WebKitPermissionRequest* request, std::optional<std::string> key,
              const std::string& host, bool audio, bool video) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  auto texts = media_prompt_texts(detect_ui_language(), host, audio, video);
  // "%s": the message is plain text, whatever the host holds.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.deny.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.allow.c_str(), GTK_RESPONSE_ACCEPT);
  // The extra reference keeps the request alive after on_permission_request returns; DialogState's
  // destructor releases it.
  auto* state = new DialogState{std::move(key), WEBKIT_PERMISSION_REQUEST(g_object_ref(request))};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_permission_dialog_response), state,
                        [](gpointer data, GClosure*) { delete static_cast<DialogState*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  std::string page_url = page_url_of(view);
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // A site may list its devices once any of its camera or microphone requests was allowed.
    auto prefix = media_origin_prefix(page_url);
    // Device listing is allowed only when some key with this origin's prefix was allowed; an
    // opaque origin has no prefix and is denied.
    apply_media_decision(request, prefix && media_decisions().has_grant(*prefix));
    return TRUE;
  }
  // Returning FALSE leaves other request kinds to other handlers and to WebKit's default handling.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  gboolean audio = FALSE, video = FALSE;
  g_object_get(request, "is-for-audio-device", &audio, "is-for-video-device", &video, nullptr);
  auto key = media_decision_key(page_url, audio, video);
  if (auto known = key ? media_decisions().lookup(*key) : std::nullopt) {
    apply_media_decision(request, *known);
    return TRUE;
  }
  ask_user(view, request, std::move(key), host_of(page_url), audio, video);
  // TRUE tells WebKit the request is handled; the dialog answers it later.
  return TRUE;
}

}  // namespace

std::optional<std::string> media_origin_prefix(const std::string& page_url) {
  auto url = url_parse(page_url);
  if (!url) return std::nullopt;
  UrlOrigin origin = url_origin(*url);
  if (origin.opaque) return std::nullopt;
  return origin.serialize() + "|";
}

std::optional<std::string> media_decision_key(const std::string& page_url, bool audio, bool video) {
  auto prefix = media_origin_prefix(page_url);
  if (!prefix) return std::nullopt;
  return *prefix + (audio ? "1" : "0") + (video ? "1" : "0");
}

std::optional<bool> MediaDecisions::lookup(const std::string& key) const {
  auto found = decisions_.find(key);
  if (found == decisions_.end()) return std::nullopt;
  return found->second;
}

void MediaDecisions::remember(const std::string& key, bool allowed) { decisions_[key] = allowed; }

bool MediaDecisions::has_grant(const std::string& prefix) const {
  for (const auto& [key, allowed] : decisions_) {
    if (allowed && key.starts_with(prefix)) return true;
  }
  return false;
}

MediaPromptTexts media_prompt_texts(UiLanguage language, const std::string& host, bool audio, bool video) {
  // Every language other than English gets the Chinese texts.
  bool chinese = language != UiLanguage::English;
  std::string devices;
  if (video && audio) {
    devices = chinese ? "摄像头和麦克风" : "camera and microphone";
  } else if (video) {
    devices = chinese ? "摄像头" : "camera";
  } else {
    devices = chinese ? "麦克风" : "microphone";
  }
  if (chinese) return {host + " 想使用" + devices, "不允许", "允许"};
  return {host + " wants to use your " + devices, "Don't Allow", "Allow"};
}

void attach_webkit_handlers(WebKitWebView* view) {
  if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
  }
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), nullptr, nullptr,
                        static_cast<GConnectFlags>(0));
  // Load failures and web process crashes go to the recovery handlers; none of the three handlers
  // is given user data.
  g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), nullptr, nullptr,
                        static_cast<GConnectFlags>(0));
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr, nullptr,
                        static_cast<GConnectFlags>(0));
}

}  // namespace olto
