#pragma once
// A dock of the test's own: a second connection to the private session bus that writes
// down every launcher badge "Update" signal, as a dock that shows badges receives it.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace olto::test {

struct LauncherUpdate {
  std::string sender_path;
  std::string app_uri;
  GVariant* properties = nullptr;  // a{sv}, owned by the listener
};

class DockListener {
 public:
  DockListener();
  ~DockListener();
  DockListener(const DockListener&) = delete;
  DockListener& operator=(const DockListener&) = delete;

  bool connected() const { return connection_ != nullptr; }

  std::vector<LauncherUpdate> received;

 private:
  static void on_update(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self);

  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
};

// A property of an update as GVariant text ("int64 42", "true"), or "(absent)".
std::string update_property(const LauncherUpdate& update, const char* key);

}  // namespace olto::test
