#include "shell/desktop_bus.h"

#include <cctype>
#include <utility>
#include <vector>

namespace olto::shell {

Result<ConnectionPtr> session_bus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) return make_error(take_error_text(error));
  return ConnectionPtr(connection);
}

void session_bus_async(std::function<void(Result<ConnectionPtr>)> done) {
  // One request of the bus at a time, and its answer goes to every caller in the order they
  // asked: answers to several g_bus_get calls made while the connection is still being set
  // up come back in any order, which would let a later notification overtake an earlier one.
  using Done = std::function<void(Result<ConnectionPtr>)>;
  static std::vector<Done> waiting;
  waiting.push_back(std::move(done));
  if (waiting.size() > 1) return;
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        ConnectionPtr connection(g_bus_get_finish(result, &error));
        const std::string failure = connection ? "" : take_error_text(error);
        std::vector<Done> batch = std::move(waiting);
        waiting.clear();
        for (Done& next : batch) {
          if (!connection) {
            next(make_error(failure));
          } else {
            next(ConnectionPtr(G_DBUS_CONNECTION(g_object_ref(connection.get()))));
          }
        }
      },
      nullptr);
}

void session_bus_connect_early() {
  // GIO keeps the shared connection only while someone holds it. The pending call holds it
  // until its answer, and the answer's reference is kept for the process. A bus that cannot
  // be reached is left for session_bus() to report.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) { (void)g_bus_get_finish(result, nullptr); }, nullptr);
}

std::string take_error_text(GError* error) {
  if (!error) return "unknown error";
  std::string text = error->message;
  g_error_free(error);
  return text;
}

std::string object_path_for(const std::string& identifier) {
  std::string path = "/";
  for (char c : identifier) {
    if (c == '.') {
      if (path.back() != '/') path.push_back('/');
    } else {
      path.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    }
  }
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace olto::shell
