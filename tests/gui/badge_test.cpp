// The launcher badge signal as a dock on the session bus receives it.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/badge.h"
#include "shell/desktop_bus.h"
#include "support/main_loop_wait.h"

namespace olto::shell {
namespace {

struct Received {
  std::string sender_path;
  std::string app_uri;
  GVariant* properties = nullptr;  // a{sv}
};

// A dock of its own: a second connection to the bus that listens for every "Update".
class DockListener {
 public:
  DockListener() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, kLauncherEntryInterface, "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &DockListener::on_update, this, nullptr);
    // A round trip makes sure the bus has the match rule before anything is sent.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  ~DockListener() {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
    for (auto& r : received) g_variant_unref(r.properties);
  }
  bool connected() const { return connection_ != nullptr; }

  std::vector<Received> received;

 private:
  static void on_update(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                        const gchar*, GVariant* parameters, gpointer self) {
    Received r;
    r.sender_path = path;
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &r.properties);
    r.app_uri = uri;
    static_cast<DockListener*>(self)->received.push_back(r);
  }

  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
};

std::string property(const Received& r, const char* key) {
  GVariant* value = g_variant_lookup_value(r.properties, key, nullptr);
  if (!value) return "(absent)";
  gchar* printed = g_variant_print(value, TRUE);
  std::string text = printed;
  g_free(printed);
  g_variant_unref(value);
  return text;
}

TEST(LauncherBadge, CountsAndClearsReachTheDock) {
  DockListener dock;
  ASSERT_TRUE(dock.connected());
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();

  struct Case {
    std::optional<std::int64_t> count;
    const char* count_text;
    const char* visible_text;
  };
  const Case cases[] = {
      {42, "int64 42", "true"},
      {std::nullopt, "int64 0", "false"},
      {0, "int64 0", "true"},
      {-3, "int64 -3", "true"},
      {9223372036854775807, "int64 9223372036854775807", "true"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(emit_launcher_badge(bus->get(), "/com/olto/af31122/launcher",
                                    "olto-corvanta.desktop", c.count)
                    .ok());
  }
  ASSERT_TRUE(test::run_until([&] { return dock.received.size() == std::size(cases); }))
      << dock.received.size() << " signals arrived";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].count_text);
    const Received& r = dock.received[i];
    EXPECT_EQ(r.app_uri, "application://olto-corvanta.desktop");
    EXPECT_EQ(r.sender_path, "/com/olto/af31122/launcher");
    EXPECT_EQ(property(r, "count"), cases[i].count_text);
    EXPECT_EQ(property(r, "count-visible"), cases[i].visible_text);
  }
}

}  // namespace
}  // namespace olto::shell
