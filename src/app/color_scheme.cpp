#include "app/color_scheme.h"

#include <string>
#include <vector>

#include "shell/desktop_bus.h"
#include "util/log.h"

namespace olto {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";

// Lives as long as the process once started (there is one per process), so the bus
// callbacks never see it freed; after a failure it only stops listening.
struct Listener {
  explicit Listener(shell::App handle) : app(std::move(handle)) {}

  shell::App app;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  bool first_read_done = false;
  bool ended = false;
  // Whether the call on its way is ReadOne (else the older Read).
  bool asking_read_one = false;
  // Changes that arrive while the first read is on its way are applied after it, in order,
  // so that an older reading never overrides a newer one.
  std::vector<std::optional<std::uint32_t>> early_changes;
};

void apply(Listener& listener, std::optional<std::uint32_t> value, bool first_read) {
  if (auto change = color_scheme_change(value, first_read); change.set) {
    (void)shell::app_set_theme(listener.app, change.theme);
  }
}

void end_with_error(Listener& listener, const std::string& error) {
  if (listener.ended) return;
  listener.ended = true;
  if (listener.subscription != 0) g_dbus_connection_signal_unsubscribe(listener.bus, listener.subscription);
  listener.subscription = 0;
  log_line("Desktop color scheme is unavailable: " + error);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  if (listener.ended) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    end_with_error(listener, std::string("SettingChanged has the signature ") +
                                 g_variant_get_type_string(parameters) + ", not (ssv)");
    return;
  }
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string(name_space) == kNamespace && std::string(key) == kKey) {
    auto number = portal_color_scheme_value(value);
    if (listener.first_read_done) {
      apply(listener, number, false);
    } else {
      listener.early_changes.push_back(number);
    }
  }
  g_variant_unref(value);
}

void read_setting(Listener& listener, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // ReadOne came first; when it fails, the older Read is asked and its error is the one told.
  if (!reply) {
    if (listener.asking_read_one) {
      g_error_free(error);
      read_setting(listener, "Read");
    } else {
      end_with_error(listener, shell::take_error_text(error));
    }
    return;
  }
  if (listener.ended) {
    g_variant_unref(reply);
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  GVariant* content = g_variant_get_variant(value);
  apply(listener, portal_color_scheme_value(content), true);
  g_variant_unref(content);
  g_variant_unref(value);
  g_variant_unref(reply);
  listener.first_read_done = true;
  for (auto number : listener.early_changes) apply(listener, number, false);
  listener.early_changes.clear();
}

void read_setting(Listener& listener, const char* method) {
  listener.asking_read_one = std::string(method) == "ReadOne";
  g_dbus_connection_call(listener.bus, kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_read, &listener);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  GError* error = nullptr;
  listener.bus = g_bus_get_finish(result, &error);
  if (!listener.bus) {
    end_with_error(listener, shell::take_error_text(error));
    return;
  }
  // Subscribed before the first read, so that no change between the two is missed.
  listener.subscription = g_dbus_connection_signal_subscribe(
      listener.bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, &listener, nullptr);
  read_setting(listener, "ReadOne");
}

}  // namespace

std::optional<std::uint32_t> portal_color_scheme_value(GVariant* value) {
  if (!value) return std::nullopt;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) return std::nullopt;
  GVariant* inner = g_variant_get_variant(value);
  std::optional<std::uint32_t> number;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) number = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return number;
}

ThemeChange color_scheme_change(std::optional<std::uint32_t> value, bool first_read) {
  if (!value) return {};
  switch (*value) {
    case 1:
      return {true, shell::Theme::Dark};
    case 2:
      return {true, shell::Theme::Light};
    case 0:
      if (first_read) return {};  // the theme the windows started with stays
      return {true, std::nullopt};
    default:
      return {};
  }
}

void start_color_scheme_listener(const shell::App& app) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Listener(app));
}

}  // namespace olto
