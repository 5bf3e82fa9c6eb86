/*
 * Publishes a tray icon as a StatusNotifierItem on a private session-bus connection. Tray::start
 * opens the connection, exports the menu at /MenuBar, registers the item object at
 * /StatusNotifierItem, requests a unique bus name and watches for the watcher. The item registers
 * with the watcher only once it owns its name and a watcher is present, and again each time a
 * watcher appears. Property reads are answered from the builder and from a pixmap array built in
 * the constructor. Activate, SecondaryActivate and ContextMenu become click events for the
 * builder's callback. tray_build stores the tray in the app state, so it lives as long as the
 * application.
 */
#include "shell/tray/tray.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "shell/app_core.h"
#include "shell/desktop_bus.h"
#include "shell/tray/tray_menu.h"
#include "util/log.h"

namespace olto::shell {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
// Serves both as the watcher's bus name and as its interface name in the registration call.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// Every property here is answered by on_get_property; Scroll is declared but receives only an
// empty reply.
constexpr char kIntrospection[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

GDBusInterfaceInfo* interface_info() {
  // Parsed on the first call and kept for the process; the XML holds one interface, hence index 0.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// A fresh, floating empty a(iiay), so each caller can hand it on to a consuming constructor or
// return it.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Panels draw tray icons at a few dozen pixels: a larger image is scaled down to this size,
// so that a huge icon file cannot make every read of the icon a message of many megabytes.
constexpr int kLargestIconSide = 512;

GVariant* pixmaps_of(GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  PixbufPtr scaled;
  if (width > kLargestIconSide || height > kLargestIconSide) {
    // Scales by the longer side so the aspect ratio holds: 2048x1024 gives a factor of 0.25 and
    // becomes 512x256. For 1x4000 the factor is 0.128, the width would round to 0, and max keeps
    // it at 1.
    const double factor = static_cast<double>(kLargestIconSide) / std::max(width, height);
    scaled = PixbufPtr(gdk_pixbuf_scale_simple(image, std::max(1, static_cast<int>(width * factor)),
                                               std::max(1, static_cast<int>(height * factor)), GDK_INTERP_BILINEAR),
                       PixbufUnref{});
    // If scaling fails, the original full-size image is sent.
    if (scaled) image = scaled.get();
  }
  IconPixmap pixmap = icon_pixmap(image);
  // g_variant_new_fixed_array copies the bytes, so the variant does not depend on pixmap outliving
  // this function.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
  // "@ay" takes the floating bytes variant as it is, so nothing has to be unreferenced here.
  GVariant* one = g_variant_new("(ii@ay)", pixmap.width, pixmap.height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// The item's session-bus connection, its own so that every tray (tests make several in one
// process) can use the object paths that hosts expect.
Result<GDBusConnection*> open_connection() {
  GError* error = nullptr;
  // Resolves the session bus address so that a new connection can be opened, rather than the
  // process-wide shared one.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return make_error(take_error_text(error));
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) return make_error(take_error_text(error));
  // A close, including the one in the destructor, must not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

class Tray {
 public:
  Tray(const App& app, TrayBuilder builder) : app_(app.core()), builder_(std::move(builder)) {
    // Sinks the floating reference, so pixmaps_ holds a real one until the destructor.
    pixmaps_ = g_variant_ref_sink(builder_.icon ? pixmaps_of(builder_.icon->get()) : empty_pixmaps());
    static std::atomic<int> counter{0};
    // The process id plus a process-wide counter keeps names apart: the second tray in process
    // 1234 gets "org.kde.StatusNotifierItem-1234-2".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }

  // Watching and owning stop first, so no name callback receives this tray afterwards; the menu
  // export and the item object are removed before the connection is closed and released.
  ~Tray() {
    g_variant_unref(pixmaps_);
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
    menu_.reset();
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
      g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  Status start() {
    // On failure OLTO_TRY returns early; the destructor releases whatever was set up until then.
    connection_ = OLTO_TRY(open_connection());
    menu_ = OLTO_TRY(detail::TrayMenuExport::start(connection_, kMenuPath, builder_.menu,
                                                   [this](const std::string& item) { menu_clicked(item); }));

    // Static because GLib keeps using the vtable for as long as the object stays registered; this
    // tray is the user data.
    static const GDBusInterfaceVTable vtable{&Tray::on_method_call, &Tray::on_get_property, nullptr, {}};
    GError* error = nullptr;
    registration_ =
        g_dbus_connection_register_object(connection_, kItemPath, interface_info(), &vtable, this, nullptr, &error);
    if (registration_ == 0) return make_error(take_error_text(error));

    // DO_NOT_QUEUE makes the request fail at once if the name is taken, rather than wait for it; a
    // lost name is not tracked.
    owner_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             &Tray::on_name_acquired, nullptr, this, nullptr);
    // Hosts come and go with the desktop: register whenever a watcher appears.
    watch_id_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &Tray::on_watcher_appeared, &Tray::on_watcher_vanished, this,
                                               nullptr);
    return ok_status();
  }

 private:
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto& tray = *static_cast<Tray*>(self);
    tray.name_owned_ = true;
    tray.register_with_watcher();
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto& tray = *static_cast<Tray*>(self);
    tray.watcher_present_ = true;
    tray.register_with_watcher();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<Tray*>(self)->watcher_present_ = false;
  }

  void register_with_watcher() {
    // Name ownership and the watcher's appearance arrive in either order, so both callbacks call
    // this and only the second one to arrive registers.
    if (!name_owned_ || !watcher_present_) return;
    g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &Tray::on_registered, nullptr);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    // A watcher that vanished meanwhile is no failure: the next one gets the registration.
    if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
        !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) &&
        !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
      log_line(std::string("The tray icon could not register with the desktop: ") + error->message);
    }
    g_error_free(error);
  }

  void menu_clicked(const std::string& item) {
    // Once the application is gone the lock is empty and the click is dropped.
    auto core = app_.lock();
    if (core && builder_.on_menu_event) builder_.on_menu_event(App(core), item);
  }

  void icon_event(MouseButton button) {
    auto core = app_.lock();
    if (!core || !builder_.on_icon_event) return;
    // The host reports a finished click; as a pointer event that is the button coming up.
    builder_.on_icon_event(App(core), TrayIconEvent{TrayEventKind::Click, button, ButtonState::Up});
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto& tray = *static_cast<Tray*>(self);
    const std::string name = method;
    // The host gets an empty reply first; the coordinates and scroll arguments are never read.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      tray.icon_event(MouseButton::Left);
    } else if (name == "SecondaryActivate") {
      // SecondaryActivate is reported as a middle click and ContextMenu as a right click.
      tray.icon_event(MouseButton::Middle);
    } else if (name == "ContextMenu") {
      tray.icon_event(MouseButton::Right);
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self) {
    auto& tray = *static_cast<Tray*>(self);
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(kProgramName.data());
    if (property == "Title") return g_variant_new_string(tray.builder_.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    // GLib takes ownership of the returned value, so the cached array gets an extra reference
    // rather than being handed over.
    if (property == "IconPixmap") return g_variant_ref(tray.pixmaps_);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
    if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
        property == "AttentionIconName" || property == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (property == "ToolTip") {
      // The tooltip is (icon name, pixmaps, title, text): only the title is filled in.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tray.builder_.title.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    // Any other property name is answered with UnknownProperty.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  std::weak_ptr<detail::AppCore> app_;  // the tray belongs to the app; no cycle
  TrayBuilder builder_;
  GVariant* pixmaps_ = nullptr;  // built once: hosts read the icon often
  std::string bus_name_;
  GDBusConnection* connection_ = nullptr;
  std::unique_ptr<detail::TrayMenuExport> menu_;
  guint registration_ = 0;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
};

// The shared record that keeps the tray as long as the application.
struct TrayRecord {
  std::shared_ptr<Tray> tray;
};

}  // namespace

Status tray_build(const App& app, TrayBuilder builder) {
  auto tray = std::make_shared<Tray>(app, std::move(builder));
  if (auto started = tray->start(); !started) return started;
  // Only one tray per application: if a record exists already, the new tray, though started, is
  // destroyed when this function returns.
  if (!app_state_manage(app, TrayRecord{tray})) return make_error("the application has a tray icon already");
  return ok_status();
}

}  // namespace olto::shell
