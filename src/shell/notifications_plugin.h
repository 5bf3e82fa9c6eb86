#pragma once
// Desktop notifications as a shell plugin, and the notification operations.
#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/notifications.h"

namespace olto::shell {

// Makes the notification operations available; notifications name the application by its
// product name.
std::shared_ptr<Plugin> plugin_notification_new();

struct NotificationBuilder {
  App app;
  DesktopNotification content;
};

NotificationBuilder notification_builder_new(const App& app);
void notification_set_title(NotificationBuilder& builder, std::string title);
void notification_set_body(NotificationBuilder& builder, std::string body);
// An icon name, a file path or a file URI; empty for none.
void notification_set_icon(NotificationBuilder& builder, std::string icon);
// Shows it over the session bus without waiting for the desktop; on the main thread. `shown`
// runs once, later, on the main thread: success, or the bus's or the service's error text
// (a service that does not answer in time fails it too).
void notification_show(const NotificationBuilder& builder, std::function<void(Status)> shown);

}  // namespace olto::shell
