#include "shell/notifications.h"

#include <memory>
#include <utility>
#include <vector>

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

std::string escape_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

struct Pending {
  DesktopNotification notification;
  NotificationSent sent;
};

// What one connection knows of the service, and the notifications that wait for it. Lives
// as data of the connection; every pending call holds the connection, so it outlives them.
// Touched only from the main context of the thread that sends (the main thread).
struct Sender {
  GDBusConnection* connection = nullptr;
  std::vector<Pending> waiting;  // in the order given
  bool asking = false;           // an owner or capabilities question is under way
  std::string known_owner;       // the owner whose capabilities are below
  bool markup = true;
};

Sender& sender_for(GDBusConnection* connection) {
  static const char kKey[] = "olto-notification-sender";
  auto* sender = static_cast<Sender*>(g_object_get_data(G_OBJECT(connection), kKey));
  if (!sender) {
    sender = new Sender;
    sender->connection = connection;
    g_object_set_data_full(G_OBJECT(connection), kKey, sender, [](gpointer data) { delete static_cast<Sender*>(data); });
  }
  return *sender;
}

// Whether a GetCapabilities reply names "body-markup". Page text is plain text: on such a
// service "<a href=...>" or "<img src=...>" from a page would become a link or load an
// image, so the body is escaped there. A service that does not answer is taken to read markup.
bool reads_markup(GVariant* reply) {
  if (!reply) return true;
  GVariant* capabilities = g_variant_get_child_value(reply, 0);
  gsize count = 0;
  const gchar** names = g_variant_get_strv(capabilities, &count);
  bool markup = false;
  for (gsize i = 0; i < count; ++i) markup = markup || g_strcmp0(names[i], "body-markup") == 0;
  g_free(names);
  g_variant_unref(capabilities);
  return markup;
}

void notify(GDBusConnection* connection, Pending pending, bool markup) {
  DesktopNotification& notification = pending.notification;
  if (markup) notification.body = escape_markup(notification.body);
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
  g_dbus_connection_call(
      connection, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kDesktopCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<NotificationSent> sent(static_cast<NotificationSent*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) return (*sent)(make_error(take_error_text(error)));
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        (*sent)(static_cast<std::uint32_t>(id));
      },
      new NotificationSent(std::move(pending.sent)));
}

// Sends everything that waits, in order, now that the service's way with markup is known.
// Calls on one connection reach the service in the order they were made.
void send_waiting(Sender& sender, bool markup) {
  std::vector<Pending> batch = std::move(sender.waiting);
  sender.waiting.clear();
  sender.asking = false;
  for (Pending& pending : batch) notify(sender.connection, std::move(pending), markup);
}

struct CapabilitiesQuestion {
  Sender* sender;
  std::string owner;
};

void ask_capabilities(Sender& sender, std::string owner) {
  g_dbus_connection_call(
      sender.connection, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kDesktopCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CapabilitiesQuestion> question(static_cast<CapabilitiesQuestion*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        const bool markup = reads_markup(reply);
        if (reply) g_variant_unref(reply);
        Sender& sender = *question->sender;
        // Kept for this owner only: a service started anew may read bodies differently.
        if (!question->owner.empty()) {
          sender.known_owner = question->owner;
          sender.markup = markup;
        }
        send_waiting(sender, markup);
      },
      new CapabilitiesQuestion{&sender, std::move(owner)});
}

// Asks the bus (not the service) who owns the service's name now; its capabilities are asked
// only when that owner is not the one they were last asked of.
void ask_owner(Sender& sender) {
  sender.asking = true;
  g_dbus_connection_call(
      sender.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kDesktopCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        Sender& sender = *static_cast<Sender*>(data);
        std::string owner;  // none: the service may still be started by the bus
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
          const gchar* name = nullptr;
          g_variant_get(reply, "(&s)", &name);
          owner = name;
          g_variant_unref(reply);
        }
        if (!owner.empty() && owner == sender.known_owner) return send_waiting(sender, sender.markup);
        ask_capabilities(sender, std::move(owner));
      },
      &sender);
}

}  // namespace

void send_desktop_notification(GDBusConnection* connection, const DesktopNotification& given,
                               NotificationSent sent) {
  DesktopNotification notification{without_nul(given.app_name), without_nul(given.desktop_entry),
                                   without_nul(given.title), without_nul(given.body), without_nul(given.icon)};
  // D-Bus strings must be UTF-8; GVariant would refuse anything else with a critical.
  for (const std::string* text : {&notification.app_name, &notification.desktop_entry,
                                  &notification.title, &notification.body, &notification.icon}) {
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return sent(make_error("notification text is not valid UTF-8"));
    }
  }
  Sender& sender = sender_for(connection);
  sender.waiting.push_back(Pending{std::move(notification), std::move(sent)});
  if (!sender.asking) ask_owner(sender);
}

}  // namespace olto::shell
