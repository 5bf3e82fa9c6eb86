#include "shell/desktop_bus.h"

#include <cctype>
#include <utility>

namespace olto::shell {

Result<ConnectionPtr> session_bus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) return make_error(take_error_text(error));
  return ConnectionPtr(connection);
}

void session_bus_async(std::function<void(Result<ConnectionPtr>)> done) {
  using Done = std::function<void(Result<ConnectionPtr>)>;
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &error);
        if (!connection) return (*done)(make_error(take_error_text(error)));
        (*done)(ConnectionPtr(connection));
      },
      new Done(std::move(done)));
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
