/*
 * Opens a second client connection to the session bus, subscribes to the launcher Update signal
 * from any sender and object path, and stores each one it gets as a LauncherUpdate in received.
 * Signals are delivered only while the test runs the main context that was thread-default when the
 * listener was built. The listener holds one properties reference per stored update and releases
 * them all when destroyed; update_property reads one key back as printed GVariant text.
 */
#include "support/dock_listener.h"

#include "shell/badge.h"

namespace olto::test {

DockListener::DockListener() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A connection made from the address rather than the shared session-bus singleton, so it reaches
  // the bus as a separate client does.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  // Without a connection nothing is subscribed, connected() reports false and the destructor skips
  // the unsubscribe.
  if (!connection_) return;
  subscription_ = g_dbus_connection_signal_subscribe(connection_, nullptr, shell::kLauncherEntryInterface, "Update",
                                                     nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &DockListener::on_update, this, nullptr);
  // A round trip makes sure the bus has the match rule before anything is sent.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

DockListener::~DockListener() {
  if (connection_) {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }
  for (auto& update : received) g_variant_unref(update.properties);
}

void DockListener::on_update(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
  LauncherUpdate update;
  update.sender_path = path;
  const gchar* uri = nullptr;
  // &s borrows the URI from parameters, so it is copied into a std::string before the callback
  // returns; @a{sv} gives properties a new reference of its own.
  g_variant_get(parameters, "(&s@a{sv})", &uri, &update.properties);
  update.app_uri = uri;
  static_cast<DockListener*>(self)->received.push_back(update);
}

std::string update_property(const LauncherUpdate& update, const char* key) {
  GVariant* value = g_variant_lookup_value(update.properties, key, nullptr);
  if (!value) return "(absent)";
  gchar* printed = g_variant_print(value, TRUE);
  std::string text = printed;
  g_free(printed);
  g_variant_unref(value);
  return text;
}

}  // namespace olto::test
