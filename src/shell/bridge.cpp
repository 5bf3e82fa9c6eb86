/*
 * Puts the page command bridge into one webview and answers its requests. bridge_install refuses a
 * content manager that is already marked, builds both scripts from embedded resources, and
 * connects the reply-carrying message signal with a weak reference to the view. It then registers
 * the channel in its own world, attaches a ViewState to the view and keeps its committed address
 * current. on_script_message checks each request's shape and origin against that state and hands a
 * BridgeCall to the dispatch. ScriptReply lets only the first of resolve, reject or its own
 * destruction produce an envelope, and carries it to the main thread for WebkitAnswer.
 */
#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <utility>

#include "shell/resources.h"
#include "util/log.h"
#include "util/url.h"

namespace olto::shell {
namespace {

// The native channel lives in a script world of its own: page scripts (in any frame) run
// in the default world and cannot see it.
constexpr const char* kChannel = kBridgeChannel;
constexpr const char* kWorld = kBridgeWorld;
// Key of the ViewState attached to the webview as object data; on_script_message reads it back.
constexpr const char* kViewKey = "olto-shell-bridge";
// Marks a content manager that already has the channel, so a second install on it fails.
constexpr const char* kManagerKey = "olto-shell-bridge-installed";

// Both scripts receive this same table, so the page script and the channel script agree on event
// names. It is built once, on first use.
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
  // A missing resource fails the whole script. The settings become the single argument:
  // {"channel":"oltoShellBridge"} yields "(<source>)({\"channel\":\"oltoShellBridge\"});".
  auto source = embedded_text(resource);
  if (!source) return Error{source.error()};
  return "(" + *source + ")(" + to_json_text(settings) + ");";
}

// What the bridge keeps per webview; owned by the webview.
struct ViewState {
  std::string label;
  // Empty until the first committed load, so requests sent before then fail the origin check.
  std::string committed_url;
  BridgeDispatch dispatch;
};

// Runs `work` on the main thread: at once when already there, else from its event loop.
void on_main_thread(std::function<void()> work) {
  // The task is heap-owned by GLib from here on. The destroy notify deletes it after its single
  // run, because G_SOURCE_REMOVE stops any repeat.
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
  // Takes its own references on the reply and the context so they outlive the signal emission. The
  // view is held only weakly, so a pending answer never keeps a closed window alive.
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

// Envelopes read {"ok":true,"value":...} or {"ok":false,"error":"..."}; the page tells them apart
// by "ok".
std::string envelope_value(const nlohmann::json& value) {
  return to_json_text({{"ok", true}, {"value", value}});
}
std::string envelope_error(const std::string& error) {
  return to_json_text({{"ok", false}, {"error", error}});
}

// The one-shot answer channel handed to command handlers. The first answer wins, from
// any thread; it is carried to the main thread, where WebKit is.
class ScriptReply final : public CommandReply {
 public:
  ScriptReply(std::string command, std::unique_ptr<WebkitAnswer> answer)
      : command_(std::move(command)), answer_(std::move(answer)) {}

  // Runs after resolve or reject too; the answered_ flag turns it into a no-op then.
  ~ScriptReply() override {
    // A handler that dropped its invocation unanswered must not leave the page waiting,
    // nor let WebKit's automatic empty answer pass for success.
    finish(envelope_error("Command " + command_ + " ended without an answer"));
  }

  void resolve(nlohmann::json value) override { finish(envelope_value(value)); }
  void reject(std::string error) override { finish(envelope_error(error)); }

 private:
  void finish(std::string envelope) {
    // exchange returns the previous value, so only the first caller gets past this line.
    if (answered_.exchange(true)) return;
    // std::function needs a copyable callable, and a lambda capturing a unique_ptr is not, so
    // ownership moves into a shared_ptr. answer_ is empty afterwards, which is fine because finish
    // never runs twice.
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only a commit replaces the address. While a new page is still loading, requests are judged
  // against the page still shown.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<ViewState*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  state->committed_url = uri ? uri : "";
}

// data is the GWeakRef from bridge_install. Every path returns TRUE, taking on the reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  // The view is already finalized, so the request goes unanswered.
  if (!view) return TRUE;
  // Held until the command has been dispatched: a command may close the window.
  std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> hold(view, g_object_unref);
  auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kViewKey));
  // Made before the state check. On the early returns below it is destroyed without sending
  // anything.
  auto answer = std::make_unique<WebkitAnswer>(view, reply, jsc_value_get_context(value));
  if (!state) return TRUE;

  // A non-string value or unparsable text leaves message null or discarded, and both fail the
  // object check below.
  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string() ||
      !message.contains("url") || !message["url"].is_string()) {
    answer->send(envelope_error("Malformed page command"));
    return TRUE;
  }

  std::string command = message["command"].get<std::string>();
  // The address the page reports must match the committed one. The refusal uses the same message
  // as a capability refusal.
  if (!same_origin_tuple(message["url"].get<std::string>(), state->committed_url)) {
    answer->send(envelope_error(command_not_allowed_message(command)));
    return TRUE;
  }

  BridgeCall call;
  call.page_url = state->committed_url;
  call.invocation.command = command;
  // When present, args are passed on as they are, of any JSON type; when absent, they default to
  // an empty object.
  call.invocation.args = message.contains("args") ? message["args"] : nlohmann::json::object();
  call.invocation.window_label = state->label;
  // From here on the reply answers by itself if the handler drops it.
  call.invocation.reply = std::make_shared<ScriptReply>(std::move(command), std::move(answer));
  // The callable being run is a copy, not the one stored in state.
  BridgeDispatch dispatch = state->dispatch;
  dispatch(std::move(call));
  return TRUE;
}

// Main frame only, at document start. With a world name the script runs in that isolated world,
// otherwise in the page's default world. The manager holds its own reference, so ours is dropped.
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

Status bridge_install(WebKitWebView* view, WebKitUserContentManager* manager,
                      const std::string& window_label, BridgeDispatch dispatch) {
  // Checked first, so a refused install changes nothing.
  if (g_object_get_data(G_OBJECT(manager), kManagerKey)) {
    return make_error("the webview's content manager already carries a page command bridge");
  }
  // Both scripts are built before anything is connected, so a missing resource leaves the manager
  // untouched.
  auto page_script = configured_script("/olto/shell/bridge.js",
                                       {{"label", window_label}, {"events", event_names()}});
  if (!page_script) return Error{page_script.error()};
  auto channel_script =
      configured_script("/olto/shell/bridge_channel.js", {{"channel", kChannel}, {"events", event_names()}});
  if (!channel_script) return Error{channel_script.error()};

  auto* weak_view = new GWeakRef;
  g_weak_ref_init(weak_view, view);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  // The signal is detailed by the channel name. The closure's notify clears and frees the weak
  // reference whenever the handler goes away.
  gulong handler = g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_script_message), weak_view,
      [](gpointer data, GClosure*) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        delete static_cast<GWeakRef*>(data);
      },
      GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, kWorld)) {
    // Disconnecting also frees weak_view through the notify above.
    g_signal_handler_disconnect(manager, handler);
    return make_error("the page command channel could not be registered");
  }
  g_object_set_data(G_OBJECT(manager), kManagerKey, GINT_TO_POINTER(1));

  // Owned by the view: set_data_full deletes it when the view is finalized. That same lifetime is
  // what makes the raw pointer in the load-changed connection below valid.
  auto* state = new ViewState{window_label, "", std::move(dispatch)};
  g_object_set_data_full(G_OBJECT(view), kViewKey, state,
                         [](gpointer data) { delete static_cast<ViewState*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);

  // The page script goes first in the default world, then the channel script in the bridge world.
  // Every later script is added after both.
  add_script(manager, *page_script, nullptr);
  add_script(manager, *channel_script, kWorld);
  return ok_status();
}

void bridge_add_main_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  add_script(manager, source, nullptr);
}

}  // namespace olto::shell
