#pragma once
// Internal: a tray icon's menu as a com.canonical.dbusmenu object. The menu never changes;
// item n of the list has the id n + 1 (0 is the root).
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/tray/tray.h"
#include "util/result.h"

namespace olto::shell::detail {

class TrayMenuExport {
 public:
  using Clicked = std::function<void(const std::string& item_id)>;

  // Exports `menu` on `connection` at `path`; `clicked` runs (on the main thread) for every
  // "clicked" event of an item.
  static Result<std::unique_ptr<TrayMenuExport>> start(GDBusConnection* connection, const char* path, Menu menu,
                                                       Clicked clicked);
  ~TrayMenuExport();
  TrayMenuExport(const TrayMenuExport&) = delete;
  TrayMenuExport& operator=(const TrayMenuExport&) = delete;

 private:
  TrayMenuExport() = default;
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self);
  GVariant* layout(int id, int depth) const;
  GVariant* properties(int id) const;
  bool has_item(int id) const { return id >= 0 && id <= static_cast<int>(menu_.items.size()); }
  void event(int id, const std::string& event_id);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  Menu menu_;
  Clicked clicked_;
};

}  // namespace olto::shell::detail
