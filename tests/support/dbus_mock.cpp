/*
 * Starts python-dbusmock as a subprocess, from a template or as a bare service, and hands back a
 * DbusMock only once the mock owns its bus name on the session bus. The DbusMock holds the process
 * and its own session bus reference. control() sends calls to the mock's org.freedesktop.DBus.Mock
 * interface at the stored object path, and add_method and calls are built on it. Destroying the
 * mock terminates the process, waits for it to exit, then polls, within the wait guard, until the
 * bus name has no owner.
 */
#include "support/dbus_mock.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/main_loop_wait.h"

namespace olto::test {
namespace {

// g_bus_get_sync returns the process-wide shared session connection with a new reference, so every
// caller must unref it. g_error aborts the whole test program.
GDBusConnection* shared_session_bus() {
  // Tests run on a private bus (tests/support/with-desktop); without one nothing here works.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) g_error("dbusmock helper: no session bus");
  return bus;
}

// Polls instead of watching the name: the tests have no main loop running here, and a
// mock takes well under a second to appear; the bound only stops a broken run.
bool wait_for_owner(GDBusConnection* bus, const std::string& name, bool owned) {
  // The deadline is on the monotonic clock in microseconds, kWaitGuardSeconds from now.
  const gint64 give_up = g_get_monotonic_time() + gint64{kWaitGuardSeconds} * G_USEC_PER_SEC;
  while (bus_name_has_owner(bus, name) != owned) {
    if (g_get_monotonic_time() > give_up) return false;
    // 50 ms between checks.
    g_usleep(50 * 1000);
  }
  return true;
}

}  // namespace

std::unique_ptr<DbusMock> launch_mock(std::vector<const char*> argv, const std::string& bus_name) {
  // The interpreter and module go in front of the caller's arguments; the strings stay borrowed
  // from the caller, whose strings live until this call returns.
  argv.insert(argv.begin(), {"/usr/bin/python3", "-m", "dbusmock"});
  // g_subprocess_newv needs a null-terminated argument array.
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
  if (!process) {
    ADD_FAILURE() << "cannot start dbusmock: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  GDBusConnection* bus = shared_session_bus();
  // The mock counts as started only when its bus name has an owner. This reference is dropped
  // right after, since DbusMock takes its own.
  const bool up = wait_for_owner(bus, bus_name, true);
  g_object_unref(bus);
  if (!up) {
    ADD_FAILURE() << "dbusmock never took " << bus_name;
    // On timeout the process is killed so it does not outlive the failed test.
    g_subprocess_force_exit(process);
    g_object_unref(process);
    return nullptr;
  }
  // The object path is left empty here; from_template and service fill it in.
  return std::unique_ptr<DbusMock>(new DbusMock(process, bus_name, ""));
}

// call is an argument tuple of variants, as calls() returns, so each child is unboxed once more;
// any value that is not a string reads as "?".
std::string call_text_argument(GVariant* call, gsize index) {
  GVariant* boxed = g_variant_get_child_value(call, index);
  GVariant* value = g_variant_get_variant(boxed);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "?";
  g_variant_unref(value);
  g_variant_unref(boxed);
  return text;
}

bool bus_name_has_owner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // A failed call counts as no owner, so wait_for_owner simply keeps polling.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

DbusMock::DbusMock(GSubprocess* process, std::string bus_name, std::string object_path)
    : process_(process),
      bus_(shared_session_bus()),
      bus_name_(std::move(bus_name)),
      object_path_(std::move(object_path)) {}

std::unique_ptr<DbusMock> DbusMock::from_template(const std::string& template_name,
                                                  const std::string& bus_name,
                                                  const std::string& object_path) {
  auto mock = launch_mock({"--template", template_name.c_str()}, bus_name);
  if (mock) mock->object_path_ = object_path;
  return mock;
}

std::unique_ptr<DbusMock> DbusMock::service(const std::string& bus_name,
                                            const std::string& object_path,
                                            const std::string& interface) {
  auto mock = launch_mock({bus_name.c_str(), object_path.c_str(), interface.c_str()}, bus_name);
  if (mock) mock->object_path_ = object_path;
  return mock;
}

DbusMock::~DbusMock() {
  g_subprocess_send_signal(process_, SIGTERM);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
  // The result is ignored: a name that is still owned after the guard only costs that wait.
  wait_for_owner(bus_, bus_name_, false);
  g_object_unref(bus_);
}

GVariant* DbusMock::control(const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, bus_name_.c_str(), object_path_.c_str(), "org.freedesktop.DBus.Mock", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // On failure a test failure is recorded and null returned, so every caller checks the reply
  // before using it.
  if (!reply) {
    ADD_FAILURE() << "dbusmock " << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

void DbusMock::add_method(const std::string& interface, const std::string& name,
                          const std::string& in_signature, const std::string& out_signature,
                          const std::string& code) {
  GVariant* reply =
      control("AddMethod", g_variant_new("(sssss)", interface.c_str(), name.c_str(),
                                         in_signature.c_str(), out_signature.c_str(), code.c_str()));
  if (reply) g_variant_unref(reply);
}

std::vector<VariantPtr> DbusMock::calls(const std::string& method) {
  std::vector<VariantPtr> result;
  GVariant* reply = control("GetMethodCalls", g_variant_new("(s)", method.c_str()));
  if (!reply) return result;
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    // Each recorded call is a timestamp and an argument list; only the arguments are kept.
    GVariant* call = g_variant_get_child_value(list, i);  // (t av)
    result.emplace_back(g_variant_get_child_value(call, 1));
    g_variant_unref(call);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return result;
}

}  // namespace olto::test
