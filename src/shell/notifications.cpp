#include "shell/notifications.h"

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// D-Bus strings end at a NUL byte, which would silently cut off the rest of a page's text;
// each NUL shows as U+FFFD instead.
std::string without_nul(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether the service reads the body as markup. Page text is plain text: on such a service
// "<a href=...>" or "<img src=...>" from a page would become a link or load an image, so
// the body is escaped there. A service that does not answer is taken to read markup.
bool body_is_markup(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(connection, kService, kPath, kService, "GetCapabilities", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return true;
  GVariant* capabilities = g_variant_get_child_value(reply, 0);
  gsize count = 0;
  const gchar** names = g_variant_get_strv(capabilities, &count);
  bool markup = false;
  for (gsize i = 0; i < count; ++i) markup = markup || g_strcmp0(names[i], "body-markup") == 0;
  g_free(names);
  g_variant_unref(capabilities);
  g_variant_unref(reply);
  return markup;
}

std::string escape_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

Result<std::uint32_t> send_desktop_notification(GDBusConnection* connection,
                                                const DesktopNotification& given) {
  DesktopNotification notification{without_nul(given.app_name), without_nul(given.desktop_entry),
                                   without_nul(given.title), without_nul(given.body), without_nul(given.icon)};
  // D-Bus strings must be UTF-8; GVariant would refuse anything else with a critical.
  for (const std::string* text : {&notification.app_name, &notification.desktop_entry,
                                  &notification.title, &notification.body, &notification.icon}) {
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return make_error("notification text is not valid UTF-8");
    }
  }
  if (body_is_markup(connection)) notification.body = escape_markup(notification.body);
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
      connection, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return make_error(take_error_text(error));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return static_cast<std::uint32_t>(id);
}

}  // namespace olto::shell
