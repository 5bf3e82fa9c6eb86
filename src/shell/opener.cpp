/*
 * Shows a file in the desktop's file manager by trying up to three ways in turn: the FileManager1
 * ShowItems call, the portal's OpenDirectory given a descriptor of the file, and launching the
 * default handler for the containing folder's URI. One heap-allocated Reveal carries the
 * connection, file, path and collected failure texts from way to way, owned by whichever callback
 * is pending. The first success calls revealed with ok; when the folder launch fails too, revealed
 * gets one error naming the path and every failure. Without a connection only the folder launch is
 * tried.
 */
#include "shell/opener.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using Text = std::unique_ptr<gchar, GFree>;
using FilePtr = std::unique_ptr<GFile, GObjectUnref>;
using Done = std::function<void(Status)>;

// One reveal as it goes through the three ways in turn.
struct Reveal {
  ConnectionPtr connection;  // null without a session bus
  FilePtr file;
  std::string path;
  std::string failures;  // "file manager: ...; portal: ..." so far
  Done revealed;

  // After two failures the text reads "file manager: ...; portal: ...".
  void failed(const char* way, const std::string& why) {
    if (!failures.empty()) failures += "; ";
    failures += std::string(way) + ": " + why;
  }
};
using RevealPtr = std::unique_ptr<Reveal>;

void open_containing_folder(RevealPtr reveal);
void open_directory_portal(RevealPtr reveal);

// Calls a method whose reply does not matter and goes on with `next` on failure.
void call_ignoring_reply(RevealPtr reveal, const char* name, const char* path, const char* interface,
                         const char* method, GVariant* parameters, GUnixFDList* fds, const char* way,
                         void (*next)(RevealPtr)) {
  // Owns the Reveal while the call is pending and remembers which way is being tried and which
  // comes next.
  struct Call {
    RevealPtr reveal;
    const char* way;
    void (*next)(RevealPtr);
  };
  GDBusConnection* connection = reveal->connection.get();
  g_dbus_connection_call_with_unix_fd_list(
      connection, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kDesktopCallTimeoutMs,
      fds, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &error);
        if (reply) {
          g_variant_unref(reply);
          // Success ends the chain; the reply's content is not used.
          return call->reveal->revealed(ok_status());
        }
        call->reveal->failed(call->way, take_error_text(error));
        // Ownership of the Reveal passes on to the next way.
        call->next(std::move(call->reveal));
      },
      new Call{std::move(reveal), way, next});
}

void show_items(RevealPtr reveal) {
  Text uri(g_file_get_uri(reveal->file.get()));
  const gchar* uris[] = {uri.get(), nullptr};
  // One URI in the list and an empty second argument.
  call_ignoring_reply(std::move(reveal), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                      "file manager", open_directory_portal);
}

// The portal is given the file itself, as a descriptor, so that it also works from a
// sandbox; it opens the folder that holds the file.
void open_directory_portal(RevealPtr reveal) {
  // O_PATH opens the file only as a reference, without needing read permission; O_CLOEXEC keeps it
  // from child processes.
  const int fd = open(reveal->path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    // Without a descriptor the portal cannot be asked, so the chain goes straight to the folder
    // launch.
    reveal->failed("portal", std::strerror(errno));
    return open_containing_folder(std::move(reveal));
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // An empty parent window and handle index 0, the one descriptor in fds.
  call_ignoring_reply(std::move(reveal), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                      "org.freedesktop.portal.OpenURI", "OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options),
                      fds, "portal", open_containing_folder);
  g_object_unref(fds);
}

void open_containing_folder(RevealPtr reveal) {
  FilePtr folder(g_file_get_parent(reveal->file.get()));
  // A file with no parent, such as "/", ends the chain with the collected failures.
  if (!folder) {
    reveal->failed("folder", "the file has no containing folder");
    return reveal->revealed(make_error("Could not show " + reveal->path + " (" + reveal->failures + ")"));
  }
  Text uri(g_file_get_uri(folder.get()));
  // The Reveal is released into the launch's user data and taken back by the callback, which calls
  // revealed in every case.
  g_app_info_launch_default_for_uri_async(
      uri.get(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        RevealPtr reveal(static_cast<Reveal*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return reveal->revealed(ok_status());
        reveal->failed("folder", take_error_text(error));
        reveal->revealed(make_error("Could not show " + reveal->path + " (" + reveal->failures + ")"));
      },
      reveal.release());
}

}  // namespace

void reveal_in_file_manager(GDBusConnection* connection, const std::string& path, Done revealed) {
  // An empty or missing path fails at once, before any bus call.
  if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    return revealed(make_error("File not found: " + path));
  }
  auto reveal = std::make_unique<Reveal>();
  // The chain keeps its own reference, since its callbacks run after this call returns.
  if (connection) reveal->connection = ConnectionPtr(G_DBUS_CONNECTION(g_object_ref(connection)));
  reveal->file = FilePtr(g_file_new_for_path(path.c_str()));
  reveal->path = path;
  reveal->revealed = std::move(revealed);
  if (connection) return show_items(std::move(reveal));
  open_containing_folder(std::move(reveal));
}

}  // namespace olto::shell
