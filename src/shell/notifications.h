#pragma once
// Desktop notifications through the session bus's org.freedesktop.Notifications service.
#include <gio/gio.h>

#include <cstdint>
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

// Sends the notification on `connection` and gives the id the desktop assigned to it, or
// the bus's or the service's error text.
Result<std::uint32_t> send_desktop_notification(GDBusConnection* connection,
                                                const DesktopNotification& notification);

}  // namespace olto::shell
