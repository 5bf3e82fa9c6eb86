#include "shell/bridge/bridge.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "shell/resources.h"
#include "shell/run_script.h"
#include "util/log.h"
#include "util/url.h"

namespace olto::shell {
namespace {

// The native channel lives in a script world of its own: page scripts (in any frame) run
// in the default world and cannot see it.
constexpr const char* kChannel = kBridgeChannel;
constexpr const char* kWorld = kBridgeWorld;
constexpr const char* kViewKey = "olto-shell-bridge";
constexpr const char* kManagerKey = "olto-shell-bridge-installed";
// Names in the shell's script world under which each document learns its webview.
constexpr const char* kIdentify = "oltoShellBridgeIdentify";
constexpr const char* kIdentity = "oltoShellBridgeIdentity";

const nlohmann::json& event_names() {
  static const nlohmann::json names = {{"request", "olto-shell-bridge:request"},
                                       {"answer", "olto-shell-bridge:answer"},
                                       {"hello", "olto-shell-bridge:hello"},
                                       {"ready", "olto-shell-bridge:ready"}};
  return names;
}

std::string to_json_text(const nlohmann::json& value) {
  // Texts from commands may hold invalid UTF-8 (file names); replace rather than fail.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script text "(<function source>)(<settings>);".
Result<std::string> configured_script(const char* resource, const nlohmann::json& settings) {
  return "(" + OLTO_TRY(embedded_text(resource)) + ")(" + to_json_text(settings) + ");";
}

// What the bridge keeps per webview; owned by the webview.
// A page-requested webview's pages speak through its opener's channel, which the webview
// keeps alive (see shell/page_content.h).
struct ViewState {
  std::uint64_t number;
  WebKitWebView* view;
  std::string label;
  std::string committed_url;
  BridgeDispatch dispatch;
};

// Bridged webviews by number. Main thread only. A request names its webview's number:
// webviews of one window family share one content manager, whose signal alone cannot
// tell them apart, and only the shell's own script world ever learns a number.
std::unordered_map<std::uint64_t, ViewState*>& bridged_views() {
  static std::unordered_map<std::uint64_t, ViewState*> views;
  return views;
}

// Runs `work` on the main thread: at once when already there, else from its event loop.
void on_main_thread(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// WebKit's end of one request. Main thread only.
class WebkitAnswer {
 public:
  WebkitAnswer(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {
    g_weak_ref_init(&view_, view);
  }
  ~WebkitAnswer() {
    g_weak_ref_clear(&view_);
    g_object_unref(context_);
    webkit_script_message_reply_unref(reply_);
  }
  WebkitAnswer(const WebkitAnswer&) = delete;
  WebkitAnswer& operator=(const WebkitAnswer&) = delete;

  void send(const std::string& envelope) {
    // A page or window that is gone has nobody to answer.
    GObject* view = static_cast<GObject*>(g_weak_ref_get(&view_));
    if (!view) return;
    JSCValue* value = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    g_object_unref(view);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  GWeakRef view_;
};

std::string envelope_value(const nlohmann::json& value) {
  return to_json_text({{"ok", true}, {"value", value}});
}
std::string envelope_error(const std::string& error) {
  return to_json_text({{"ok", false}, {"error", error}});
}

// An answer given at once, before any command ran.
void reply_now(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// The one-shot answer channel handed to command handlers. The first answer wins, from
// any thread; it is carried to the main thread, where WebKit is.
class ScriptReply final : public CommandReply {
 public:
  ScriptReply(std::string command, std::unique_ptr<WebkitAnswer> answer)
      : command_(std::move(command)), answer_(std::move(answer)) {}

  ~ScriptReply() override {
    // A handler that dropped its invocation unanswered must not leave the page waiting,
    // nor let WebKit's automatic empty answer pass for success.
    finish(envelope_error("Command " + command_ + " ended without an answer"));
  }

  void resolve(nlohmann::json value) override { finish(envelope_value(value)); }
  void reject(std::string error) override { finish(envelope_error(error)); }

 private:
  void finish(std::string envelope) {
    if (answered_.exchange(true)) return;
    std::shared_ptr<WebkitAnswer> answer(std::move(answer_));
    on_main_thread([answer, envelope = std::move(envelope)] { answer->send(envelope); });
  }

  std::string command_;
  std::unique_ptr<WebkitAnswer> answer_;
  std::atomic<bool> answered_{false};
};

// Scheme, host and port of an address; "about:blank" and the like give empty hosts.
bool same_origin_tuple(const std::string& a, const std::string& b) {
  auto url_a = url_parse(a);
  auto url_b = url_parse(b);
  if (!url_a || !url_b) return false;
  return url_a->scheme() == url_b->scheme() && url_a->host() == url_b->host() &&
         url_a->port() == url_b->port();
}

// Tells the committed document, in the shell's script world, which webview it is in.
void identify_document(const ViewState& state) {
  std::string identity = to_json_text({{"view", state.number}, {"label", state.label}});
  std::string script = std::string("(function (identity) { if (typeof window.") + kIdentify +
                       " === 'function') window." + kIdentify + "(identity); else window." + kIdentity +
                       " = identity; })(" + identity + ");";
  run_script_for_effect(state.view, script, kWorld);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<ViewState*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  state->committed_url = uri ? uri : "";
  identify_document(*state);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer) {
  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
  }
  auto text_member = [&](const char* key) { return message.contains(key) && message[key].is_string(); };
  if (!message.is_object() || !text_member("url") || !message.contains("view") ||
      !message["view"].is_number_unsigned()) {
    reply_now(reply, value, envelope_error("Malformed page command"));
    return TRUE;
  }
  auto found = bridged_views().find(message["view"].get<std::uint64_t>());
  ViewState* state = found == bridged_views().end() ? nullptr : found->second;
  if (!text_member("command")) {
    reply_now(reply, value, envelope_error("Malformed page command"));
    return TRUE;
  }
  std::string command = message["command"].get<std::string>();
  // A request is judged by the page its webview has committed; one that comes from
  // another page (it was already being replaced when it sent) is refused.
  if (!state || !same_origin_tuple(message["url"].get<std::string>(), state->committed_url)) {
    reply_now(reply, value, envelope_error(command_not_allowed_message(command)));
    return TRUE;
  }

  // Held until the command has been dispatched: a command may close the window.
  std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> hold(WEBKIT_WEB_VIEW(g_object_ref(state->view)),
                                                                 g_object_unref);
  BridgeCall call;
  call.page_url = state->committed_url;
  call.invocation.command = command;
  call.invocation.args = message.contains("args") ? message["args"] : nlohmann::json::object();
  call.invocation.window_label = state->label;
  call.invocation.reply = std::make_shared<ScriptReply>(
      std::move(command), std::make_unique<WebkitAnswer>(state->view, reply, jsc_value_get_context(value)));
  BridgeDispatch dispatch = state->dispatch;
  dispatch(std::move(call));
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<bool> bridge_install(WebKitWebView* view, WebKitUserContentManager* manager,
                      const std::string& window_label, BridgeDispatch dispatch) {
  if (g_object_get_data(G_OBJECT(view), kViewKey)) return make_error("the webview already has a page command bridge");
  // One channel and one pair of scripts per content manager, whichever webviews share it.
  bool new_manager = !g_object_get_data(G_OBJECT(manager), kManagerKey);
  if (new_manager) {
    auto page_script = OLTO_TRY(configured_script("/olto/shell/bridge.js", {{"events", event_names()}}));
    auto channel_script = OLTO_TRY(configured_script(
        "/olto/shell/bridge_channel.js",
        {{"channel", kChannel}, {"identify", kIdentify}, {"identity", kIdentity}, {"events", event_names()}}));
    std::string signal = std::string("script-message-with-reply-received::") + kChannel;
    gulong handler = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, kWorld)) {
      g_signal_handler_disconnect(manager, handler);
      return make_error("the page command channel could not be registered");
    }
    g_object_set_data(G_OBJECT(manager), kManagerKey, GINT_TO_POINTER(1));
    add_script(manager, page_script, nullptr);
    add_script(manager, channel_script, kWorld);
  }

  static std::uint64_t next_number = 0;
  auto* state = new ViewState{++next_number, view, window_label, "", std::move(dispatch)};
  bridged_views()[state->number] = state;
  g_object_set_data_full(G_OBJECT(view), kViewKey, state, [](gpointer data) {
    auto* gone = static_cast<ViewState*>(data);
    bridged_views().erase(gone->number);
    delete gone;
  });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  // A view that the engine made for a page's request may show a document already, one that
  // never commits a load: the blank page its opener writes into. It is told now, so that its
  // requests are answered (judged by the page it has committed, if any) rather than waiting.
  if (const char* uri = webkit_web_view_get_uri(view)) {
    if (!webkit_web_view_is_loading(view)) state->committed_url = uri;
    identify_document(*state);
  }
  return new_manager;
}

void bridge_add_main_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  add_script(manager, source, nullptr);
}

}  // namespace olto::shell
