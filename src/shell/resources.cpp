/*
 * Reads files from the resource bundle linked into the executable, registering that bundle with
 * GLib once per process before any lookup.
 */
#include "shell/resources.h"

#include <gio/gio.h>

#include <mutex>

extern "C" void olto_embedded_register_resource(void);

namespace olto::shell {

void register_embedded_resources() {
  static std::once_flag once;
  // Concurrent first callers register the bundle only once.
  std::call_once(once, [] { olto_embedded_register_resource(); });
}

Result<std::string> embedded_text(std::string_view path) {
  register_embedded_resources();
  std::string key(path);
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return make_error(message);
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The length from g_bytes_get_data sets the text's size, so no ending NUL is needed.
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace olto::shell
