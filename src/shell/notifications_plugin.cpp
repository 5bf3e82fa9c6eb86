/*
 * Registers a plugin whose setup stores a NotificationsEnabled marker in the app's state, and lets
 * callers fill a DesktopNotification step by step. notification_show refuses unless that marker is
 * present. It then gets the session bus asynchronously and hands the content to
 * send_desktop_notification, turning the returned id or error into a Status for the caller.
 */
#include "shell/notifications_plugin.h"

#include <utility>

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

// Present once the plugin is set up.
struct NotificationsEnabled {};

class NotificationPlugin : public Plugin {
 public:
  std::string name() const override { return "notification"; }
  Status on_setup(const App& app) override {
    // notification_show checks for this marker and fails without it.
    app_state_manage(app, NotificationsEnabled{});
    return ok_status();
  }
};

}  // namespace

std::shared_ptr<Plugin> plugin_notification_new() {
  return std::make_shared<NotificationPlugin>();
}

NotificationBuilder notification_builder_new(const App& app) {
  const AppContext& context = app.context();
  DesktopNotification content;
  // Falls back to the identifier when no product name is set.
  content.app_name = context.product_name.value_or(context.identifier);
  content.desktop_entry = std::string(kProgramName);
  return NotificationBuilder{app_handle_clone(app), std::move(content)};
}

void notification_set_title(NotificationBuilder& builder, std::string title) {
  builder.content.title = std::move(title);
}

void notification_set_body(NotificationBuilder& builder, std::string body) {
  builder.content.body = std::move(body);
}

void notification_set_icon(NotificationBuilder& builder, std::string icon) {
  builder.content.icon = std::move(icon);
}

void notification_show(const NotificationBuilder& builder, std::function<void(Status)> shown) {
  if (!app_state_try_get<NotificationsEnabled>(builder.app)) {
    return shown(make_error("the notification plugin is not set up"));
  }
  // The content is copied into the callback, so the builder may change or go away before the bus
  // answers.
  session_bus_async([content = builder.content, shown = std::move(shown)](Result<ConnectionPtr> bus) mutable {
    if (!bus) return shown(Error{bus.error()});
    send_desktop_notification(bus->get(), content, [shown = std::move(shown)](Result<std::uint32_t> sent) {
      // The id the desktop assigned is dropped; only success or the error text reaches shown.
      shown(sent ? ok_status() : Status(Error{sent.error()}));
    });
  });
}

}  // namespace olto::shell
