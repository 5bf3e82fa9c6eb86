// The Wayland side of global shortcuts: the desktop portal's GlobalShortcuts interface. A
// session is created, the shortcut bound in it with its preferred keys, and the portal's
// Activated and Deactivated signals become presses and releases. Everything runs on the
// main loop; each portal request answers with a Response signal on its own object.
#include <atomic>
#include <string>

#include "shell/desktop_bus.h"
#include "shell/global_shortcut/global_shortcut.h"

namespace olto::shell::detail {
namespace {

// Bus name and object path of the portal service; every GlobalShortcuts call and signal
// subscription below goes to this name and path.
constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
// The id under which the single shortcut is bound; Activated and Deactivated signals carrying any
// other id are ignored.
constexpr char kShortcutId[] = "activation";

// Walks the portal through CreateSession and then BindShortcuts, each answered by a Response
// signal that next_step_ routes to the following step; once bound, Activated and Deactivated for
// its session become on_event_ calls. Every subscription and call passes `this`, so the object
// must stay at one address while subscribed.
class PortalBinding : public ShortcutBinding {
 public:
  PortalBinding(const Accelerator& shortcut, std::string description, ShortcutEvent on_event,
                ShortcutBindFailed on_failure)
      : trigger_(accelerator_portal_trigger(shortcut)),
        description_(std::move(description)),
        on_event_(std::move(on_event)),
        on_failure_(std::move(on_failure)) {}

  // An id of 0 means that subscription was never made. The session is closed only if CreateSession
  // answered with a handle, and no reply to Close is awaited.
  ~PortalBinding() override {
    for (guint id : {response_subscription_, activated_subscription_, deactivated_subscription_}) {
      if (id != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    }
    if (!session_.empty()) {
      g_dbus_connection_call(bus_.get(), kPortalName, session_.c_str(), "org.freedesktop.portal.Session", "Close",
                             nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
  }

  void start() {
    auto bus = session_bus();
    if (!bus) return fail(bus.error());
    bus_ = std::move(bus).value();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // One token names both the request object and the session, so the Response path built in
    // request matches this call.
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    request("CreateSession", token, g_variant_new("(a{sv})", &options), &PortalBinding::on_session_created);
  }

 private:
  using ResponseStep = void (PortalBinding::*)(GVariant* results);

  // Counts across all bindings in the process, so no two requests share a path: the first call
  // gives "olto_shortcut_1", the next "olto_shortcut_2".
  static std::string next_token() {
    static std::atomic<int> counter{0};
    return "olto_shortcut_" + std::to_string(++counter);
  }

  // Reports at most once, so a method-call error and a nonzero Response for the same request give
  // a single on_failure call.
  void fail(const std::string& error) {
    if (failed_) return;
    failed_ = true;
    if (on_failure_) on_failure_(error);
  }

  // Calls a portal method whose answer comes as a Response signal on the request object
  // named by `token`; listens for it before calling, so that it cannot be missed.
  void request(const char* method, const std::string& token, GVariant* parameters, ResponseStep step) {
    // A unique name such as ":1.42" becomes "1_42", giving the path
    // /org/freedesktop/portal/desktop/request/1_42/olto_shortcut_1 for token olto_shortcut_1.
    std::string sender = g_dbus_connection_get_unique_name(bus_.get()) + 1;  // without ':'
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Only one request is awaited at a time: the previous Response subscription is dropped before
    // the new one is made.
    if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), response_subscription_);
    // Set before the call goes out, so a Response cannot reach the previous step.
    next_step_ = step;
    response_subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalBinding::on_response, this, nullptr);
    // The reply, the request object path, is only checked for errors in on_called; the result
    // itself arrives through on_response.
    g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &PortalBinding::on_called,
                           this);
  }

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      static_cast<PortalBinding*>(data)->fail(take_error_text(error));
      return;
    }
    g_variant_unref(reply);
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto& self = *static_cast<PortalBinding*>(data);
    // Signals of any other signature are ignored. Code 0 runs the pending step; 1 and every other
    // nonzero code fail with their own messages.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 0;
    GVariant* results = nullptr;
    // The @ form hands out a new reference to the results dictionary, released at the end.
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    if (code != 0) {
      self.fail(code == 1 ? "the desktop declined the shortcut" : "the desktop could not bind the shortcut");
    } else if (self.next_step_) {
      (self.*self.next_step_)(results);
    }
    g_variant_unref(results);
  }

  // Subscribes to Activated and Deactivated before sending BindShortcuts, then binds one shortcut
  // under kShortcutId with the description and preferred trigger.
  void on_session_created(GVariant* results) {
    const gchar* handle = nullptr;
    // The handle is accepted typed as either a string or an object path; the "&s" lookup does not
    // match an object-path value, hence the second try.
    if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
        !g_variant_lookup(results, "session_handle", "&o", &handle)) {
      return fail("the portal gave no shortcut session");
    }
    session_ = handle;
    for (auto [signal, id] : {std::pair{"Activated", &activated_subscription_},
                              std::pair{"Deactivated", &deactivated_subscription_}}) {
      // The session (an object path) is compared in the handler: GLib before 2.80 matches
      // arg0 against texts only.
      *id = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kShortcutsInterface, signal, kPortalPath,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               &PortalBinding::on_shortcut_signal, this, nullptr);
    }
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string(description_.c_str()));
    g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(trigger_.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&shortcut));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts", token,
            g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
            &PortalBinding::on_bound);
  }

  // Clearing the step makes any later Response on the same subscription do nothing.
  void on_bound(GVariant*) { next_step_ = nullptr; }

  static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                 GVariant* parameters, gpointer data) {
    auto& self = *static_cast<PortalBinding*>(data);
    // Only the session path and the shortcut id are read; the timestamp and options are passed
    // over.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (self.session_ != session || std::string(id) != kShortcutId) return;
    self.on_event_(std::string(signal) == "Activated" ? ShortcutState::Pressed : ShortcutState::Released);
  }

  std::string trigger_;
  std::string description_;
  ShortcutEvent on_event_;
  ShortcutBindFailed on_failure_;
  ConnectionPtr bus_;
  std::string session_;
  // The member to run on the next successful Response; null once bound.
  ResponseStep next_step_ = nullptr;
  guint response_subscription_ = 0;
  guint activated_subscription_ = 0;
  guint deactivated_subscription_ = 0;
  bool failed_ = false;
};

}  // namespace

// The binding is returned even when the portal later refuses; failure only reaches on_failure.
// Destroying the returned object unsubscribes and closes the session.
std::unique_ptr<ShortcutBinding> bind_portal_shortcut(const Accelerator& shortcut, const std::string& description,
                                                      ShortcutEvent on_event, ShortcutBindFailed on_failure) {
  auto binding = std::make_unique<PortalBinding>(shortcut, description, std::move(on_event), std::move(on_failure));
  binding->start();
  return binding;
}

}  // namespace olto::shell::detail
