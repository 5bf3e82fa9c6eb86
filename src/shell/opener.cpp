#include "shell/opener.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using Text = std::unique_ptr<gchar, GFree>;

Status call_ignoring_reply(GDBusConnection* connection, const char* name, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GUnixFDList* fds = nullptr) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      fds, nullptr, nullptr, &error);
  if (!reply) return make_error(take_error_text(error));
  g_variant_unref(reply);
  return ok_status();
}

Status show_items(GDBusConnection* connection, GFile* file) {
  Text uri(g_file_get_uri(file));
  const gchar* uris[] = {uri.get(), nullptr};
  return call_ignoring_reply(connection, "org.freedesktop.FileManager1",
                             "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                             "ShowItems", g_variant_new("(^ass)", uris, ""));
}

// The portal is given the file itself, as a descriptor, so that it also works from a
// sandbox; it opens the folder that holds the file.
Status open_directory_portal(GDBusConnection* connection, GFile* file) {
  Text path(g_file_get_path(file));
  const int fd = open(path.get(), O_PATH | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  Status called = call_ignoring_reply(
      connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sha{sv})", "", 0, &options), fds);
  g_object_unref(fds);
  return called;
}

Status open_containing_folder(GFile* file) {
  std::unique_ptr<GFile, GObjectUnref> folder(g_file_get_parent(file));
  if (!folder) return make_error("the file has no containing folder");
  Text uri(g_file_get_uri(folder.get()));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    return make_error(take_error_text(error));
  }
  return ok_status();
}

}  // namespace

Status reveal_in_file_manager(GDBusConnection* connection, const std::string& path) {
  if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    return make_error("File not found: " + path);
  }
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::string failures;
  if (connection) {
    auto shown = show_items(connection, file.get());
    if (shown) return shown;
    failures = "file manager: " + shown.error();
    auto opened = open_directory_portal(connection, file.get());
    if (opened) return opened;
    failures += "; portal: " + opened.error();
  }
  auto launched = open_containing_folder(file.get());
  if (launched) return launched;
  if (!failures.empty()) failures += "; ";
  failures += "folder: " + launched.error();
  return make_error("Could not show " + path + " (" + failures + ")");
}

}  // namespace olto::shell
