#include "shell/badge.h"

#include "shell/desktop_bus.h"

namespace olto::shell {

Status emit_launcher_badge(GDBusConnection* connection, const std::string& object_path,
                           const std::string& desktop_file, std::optional<std::int64_t> count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  const std::string app_uri = "application://" + desktop_file;
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(connection, nullptr, object_path.c_str(),
                                     kLauncherEntryInterface, "Update",
                                     g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                     &error)) {
    return make_error(take_error_text(error));
  }
  // Emitting only queues the signal. The shared session connection is dropped as soon as
  // its last user lets go of it, and a queued signal would go with it. Waiting here for it
  // to be sent would hold the main thread on the bus (and a flush per signal in the
  // background ties up a thread each), so the connection is kept for the process instead,
  // as the program keeps its session connection anyway.
  static const char kKept[] = "olto-kept-for-badges";
  if (!g_object_get_data(G_OBJECT(connection), kKept)) {
    g_object_ref(connection);
    g_object_set_data(G_OBJECT(connection), kKept, connection);
  }
  return ok_status();
}

}  // namespace olto::shell
