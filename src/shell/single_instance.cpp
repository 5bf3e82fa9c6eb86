#include "shell/single_instance.h"

#include <glib.h>

#include <utility>

#include "util/log.h"
#include "util/startup_trace.h"

namespace olto::shell {

struct SingleInstanceSetup {
  static Result<std::unique_ptr<SingleInstanceService>> exported(ConnectionPtr connection,
                                                                 const std::string& identifier,
                                                                 SecondLaunchCallback callback);
  static void start(SingleInstanceService& service, const std::string& bus_name);
};

namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'>"
    "<arg type='as' name='argv' direction='in'/><arg type='s' name='cwd' direction='in'/>"
    "</method></interface></node>";

// Replies of the bus daemon's RequestName.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// The claim runs before the first window and waits for its answers, each for at most this
// long: a bus or a running instance that hangs delays the start, never stops it. Generous,
// as a running instance on a busy machine may take a while to answer, and giving up early
// would start a second one.
constexpr int kClaimCallTimeoutMs = 10000;
// The same attempt twice more at most: a running instance that is just quitting may own the
// name and no longer answer; the next attempt then usually gets the name.
constexpr int kClaimAttempts = 3;

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

std::string service_path(const std::string& identifier) {
  return object_path_for(identifier) + "/SingleInstance";
}

// RequestName is called directly rather than through g_bus_own_name, whose answer comes
// later from the main loop: the launch must know its role before it opens anything.
Result<guint32> request_name(GDBusConnection* connection, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kClaimCallTimeoutMs, nullptr, &error);
  if (!reply) return make_error(take_error_text(error));
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

Status call_running_instance(GDBusConnection* connection, const std::string& identifier,
                             const std::vector<std::string>& argv, const std::string& cwd) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& arg : argv) g_variant_builder_add(&args, "s", arg.c_str());
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, single_instance_bus_name(identifier).c_str(), service_path(identifier).c_str(),
      kSingleInstanceInterface, kSingleInstanceMethod,
      g_variant_new("(ass)", &args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kClaimCallTimeoutMs,
      nullptr, &error);
  if (!reply) return make_error(take_error_text(error));
  g_variant_unref(reply);
  return ok_status();
}

}  // namespace

Result<std::unique_ptr<SingleInstanceService>> SingleInstanceSetup::exported(
    ConnectionPtr connection, const std::string& identifier, SecondLaunchCallback callback) {
  std::unique_ptr<SingleInstanceService> service(new SingleInstanceService());
  service->connection_ = std::move(connection);
  service->callback_ = std::move(callback);
  service->context_ = g_main_context_new();
  service->loop_ = g_main_loop_new(service->context_, FALSE);

  static const GDBusInterfaceVTable vtable{&SingleInstanceService::on_method_call, nullptr,
                                           nullptr, {}};
  // Calls are dispatched to the context that is the thread default while registering: the
  // service's own, which its thread runs.
  GError* error = nullptr;
  g_main_context_push_thread_default(service->context_);
  service->registration_ = g_dbus_connection_register_object(
      service->connection_.get(), service_path(identifier).c_str(), interface_info(), &vtable,
      service.get(), nullptr, &error);
  g_main_context_pop_thread_default(service->context_);
  if (service->registration_ == 0) return make_error(take_error_text(error));
  return service;
}

void SingleInstanceSetup::start(SingleInstanceService& service, const std::string& bus_name) {
  service.bus_name_ = bus_name;
  service.thread_ = std::thread([&service] {
    g_main_context_push_thread_default(service.context_);
    g_main_loop_run(service.loop_);
    g_main_context_pop_thread_default(service.context_);
  });
}

SingleInstanceService::~SingleInstanceService() {
  if (!bus_name_.empty()) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kClaimCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(connection_.get(), registration_);
  }
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit before the thread has entered g_main_loop_run
    // would be forgotten and the join would never return.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

void SingleInstanceService::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           GDBusMethodInvocation* invocation, gpointer self) {
  // GDBus has checked the signature against the introspection data already.
  gchar** strv = nullptr;
  const gchar* cwd = nullptr;
  g_variant_get(parameters, "(^as&s)", &strv, &cwd);
  std::vector<std::string> argv(strv, strv + g_strv_length(strv));
  g_strfreev(strv);
  std::string directory = cwd;
  // Answer first: the later launch only waits to end, whatever the callback does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  static_cast<SingleInstanceService*>(self)->callback_(argv, directory);
}

std::string single_instance_bus_name(const std::string& identifier) {
  return identifier + ".SingleInstance";
}

InstanceClaim claim_single_instance(const std::string& identifier,
                                    const std::vector<std::string>& argv, const std::string& cwd,
                                    SecondLaunchCallback callback) {
  std::string reason;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    auto bus = session_bus();
    startup_mark("bus-connected");
    if (!bus) return {InstanceRole::kIndependent, nullptr, "no session bus: " + bus.error()};
    GDBusConnection* connection = bus->get();
    auto service = SingleInstanceSetup::exported(
        ConnectionPtr(G_DBUS_CONNECTION(g_object_ref(connection))), identifier, callback);
    if (!service) return {InstanceRole::kIndependent, nullptr, service.error()};

    auto code = request_name(connection, single_instance_bus_name(identifier));
    startup_mark("name-requested");
    if (!code) return {InstanceRole::kIndependent, nullptr, code.error()};
    if (*code == kPrimaryOwner || *code == kAlreadyOwner) {
      SingleInstanceSetup::start(**service, single_instance_bus_name(identifier));
      return {InstanceRole::kPrimary, std::move(service).value(), {}};
    }
    service->reset();
    auto called = call_running_instance(connection, identifier, argv, cwd);
    if (called) return {InstanceRole::kSecondary, nullptr, {}};
    reason = "the running instance did not answer: " + called.error();
  }
  return {InstanceRole::kIndependent, nullptr, reason};
}

std::vector<std::string> current_process_arguments() {
  std::vector<std::string> argv;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/cmdline", &contents, &length, nullptr)) return argv;
  // NUL-separated, each argument NUL-terminated.
  for (gsize start = 0; start < length;) {
    std::string arg(contents + start);
    start += arg.size() + 1;
    argv.push_back(std::move(arg));
  }
  g_free(contents);
  return argv;
}

std::string current_directory() {
  gchar* dir = g_get_current_dir();
  std::string text = dir;
  g_free(dir);
  return text;
}

}  // namespace olto::shell
