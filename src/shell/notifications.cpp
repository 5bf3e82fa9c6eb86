#include "shell/notifications.h"

#include "shell/desktop_bus.h"

namespace olto::shell {

Result<std::uint32_t> send_desktop_notification(GDBusConnection* connection,
                                                const DesktopNotification& notification) {
  // D-Bus strings must be UTF-8; GVariant would refuse anything else with a critical.
  for (const std::string* text : {&notification.app_name, &notification.desktop_entry,
                                  &notification.title, &notification.body, &notification.icon}) {
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return make_error("notification text is not valid UTF-8");
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!notification.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notification.desktop_entry.c_str()));
  }
  // replaces_id 0: always a new notification; expire_timeout -1: the desktop's default.
  const gchar* const no_actions[] = {nullptr};
  GVariant* parameters = g_variant_new(
      "(susss^asa{sv}i)", notification.app_name.c_str(), 0u, notification.icon.c_str(),
      notification.title.c_str(), notification.body.c_str(), no_actions, &hints, -1);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return make_error(take_error_text(error));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return static_cast<std::uint32_t>(id);
}

}  // namespace olto::shell
