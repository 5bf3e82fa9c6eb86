#pragma once
// Desktop notifications through the session bus's org.freedesktop.Notifications service.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "util/result.h"

namespace olto::shell {

struct DesktopNotification {
  std::string app_name;       // shown by the desktop as the sender
  std::string desktop_entry;  // e.g. "olto-corvanta", lets the desktop find our icon and name
  std::string title;
  std::string body;
  std::string icon;  // icon name, file path or file URI, as the desktop understands it
};

// The id the desktop assigned to a notification, or the bus's or the service's error text
// ("Timeout was reached" when the service took longer than kDesktopCallTimeoutMs).
using NotificationSent = std::function<void(Result<std::uint32_t>)>;

// Sends the notification on `connection` without waiting for the service: `sent` runs once,
// later, from the calling thread's main context (at once for text that cannot be sent).
// Notifications reach the service in the order they were given, each once. The service's
// capabilities are asked once per owner of its bus name, not for every notification.
void send_desktop_notification(GDBusConnection* connection, const DesktopNotification& notification,
                               NotificationSent sent);

}  // namespace olto::shell
