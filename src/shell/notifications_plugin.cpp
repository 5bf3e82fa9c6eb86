#include "shell/notifications_plugin.h"

#include <utility>
#include <vector>

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

// Present once the plugin is set up.
struct NotificationsEnabled {};

class NotificationPlugin : public Plugin {
 public:
  std::string name() const override { return "notification"; }
  Status on_setup(const App& app) override {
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
  // The notifications wait here, in the order given, for one request of the bus: answers to
  // several g_bus_get calls made while the connection is still being set up come back in any
  // order, which would let a later notification overtake an earlier one.
  struct Waiting {
    DesktopNotification content;
    std::function<void(Status)> shown;
  };
  static std::vector<Waiting> waiting;
  waiting.push_back(Waiting{builder.content, std::move(shown)});
  if (waiting.size() > 1) return;
  session_bus_async([](Result<ConnectionPtr> bus) {
    std::vector<Waiting> batch = std::move(waiting);
    waiting.clear();
    for (Waiting& next : batch) {
      if (!bus) {
        next.shown(Error{bus.error()});
        continue;
      }
      send_desktop_notification(bus->get(), next.content, [shown = std::move(next.shown)](Result<std::uint32_t> sent) {
        shown(sent ? ok_status() : Status(Error{sent.error()}));
      });
    }
  });
}

}  // namespace olto::shell
