/*
 * Serves a fixed menu as a com.canonical.dbusmenu object on a GDBus connection. start registers
 * the object with a vtable whose method and property callbacks get the TrayMenuExport as user
 * data, so it must live until the destructor unregisters it. Calls are answered from menu_: layout
 * builds the root, id 0, with one child per item, and properties gives each id its a{sv}. Clicks
 * are replied to first and then passed to the main thread as the item's string id.
 */
#include "shell/tray/tray_menu.h"

#include "shell/desktop_bus.h"
#include "shell/tasks.h"

namespace olto::shell::detail {
namespace {

// Introspection for the interface; it has to agree with the signatures on_method_call unpacks and
// returns, since GDBus checks incoming calls against it.
constexpr char kIntrospection[] =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='u' direction='out'/><arg type='(ia{sv}av)' direction='out'/>"
    "</method>"
    "<method name='GetGroupProperties'><arg type='ai' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='in'/><arg type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' direction='in'/><arg type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' direction='in'/><arg type='ai' direction='out'/>"
    "<arg type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i'/><arg type='u'/></signal>"
    "</interface></node>";

// The menu never changes, so its layout keeps its first revision.
constexpr guint32 kRevision = 1;

GDBusInterfaceInfo* interface_info() {
  // Parsed once on first use and kept for the process, as each registration points at this
  // interface info.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// An underscore marks the access key in this protocol's labels; a literal one is doubled.
std::string escaped_label(const std::string& label) {
  // E.g. "Save_As" becomes "Save__As", so the underscore shows instead of marking A as the access
  // key.
  std::string out;
  for (char c : label) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

void return_unknown_item(GDBusMethodInvocation* invocation, int id) {
  // Answers ids outside 0..items.size(); callers return right after, as an invocation takes
  // exactly one reply.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}

}  // namespace

Result<std::unique_ptr<TrayMenuExport>> TrayMenuExport::start(GDBusConnection* connection, const char* path,
                                                              Menu menu, Clicked clicked) {
  // Plain new, because the constructor is private.
  std::unique_ptr<TrayMenuExport> self(new TrayMenuExport());
  self->connection_ = connection;
  self->menu_ = std::move(menu);
  self->clicked_ = std::move(clicked);
  // Static because GDBus keeps the vtable pointer for the registration's life; with no
  // set-property handler, every property is read-only.
  static const GDBusInterfaceVTable vtable{&TrayMenuExport::on_method_call, &TrayMenuExport::on_get_property,
                                           nullptr, {}};
  GError* error = nullptr;
  self->registration_ =
      g_dbus_connection_register_object(connection, path, interface_info(), &vtable, self.get(), nullptr, &error);
  // On failure the unique_ptr deletes the object with registration_ still 0, so the destructor
  // unregisters nothing.
  if (self->registration_ == 0) return make_error(take_error_text(error));
  return self;
}

TrayMenuExport::~TrayMenuExport() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

// Id 0 is the root and only says its children form a submenu; id n maps to items[n - 1], so
// callers check has_item first. The result is floating, for the caller's builder or g_variant_new
// to take.
GVariant* TrayMenuExport::properties(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const MenuItem& item = menu_.items[id - 1];
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(escaped_label(item.label).c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// E.g. layout(0, -1) with two items gives (0, root props, [<(1, props, [])>, <(2, props, [])>]);
// children get depth - 1, though they have none of their own.
GVariant* TrayMenuExport::layout(int id, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children; a depth of 0 asks for none, a negative one for all.
  if (id == 0 && depth != 0) {
    for (int child = 1; child <= static_cast<int>(menu_.items.size()); ++child) {
      g_variant_builder_add(&children, "v", layout(child, depth - 1));
    }
  }
  // The @ form takes the floating properties variant, and the av argument ends the children
  // builder.
  return g_variant_new("(i@a{sv}av)", id, properties(id), &children);
}

void TrayMenuExport::event(int id, const std::string& event_id) {
  // Only "clicked" on an item counts; the root and every other event kind are ignored.
  if (event_id != "clicked" || id <= 0 || !has_item(id)) return;
  // After the reply: a handler may end the process.
  run_on_main([clicked = clicked_, item = menu_.items[id - 1].id] { clicked(item); });
}

void TrayMenuExport::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<TrayMenuExport*>(data);
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    // The property-name filter is skipped via nullptr; every reply carries all properties.
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
    if (!self.has_item(parent)) return return_unknown_item(invocation, parent);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", kRevision,
                                                                    self.layout(parent, depth)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    // Unknown ids are left out rather than failing the call: ids [0, 5] with two items yield only
    // the root's entry.
    while (g_variant_iter_next(ids, "i", &id)) {
      if (self.has_item(id)) g_variant_builder_add(&out, "(i@a{sv})", id, self.properties(id));
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (!self.has_item(id)) return return_unknown_item(invocation, id);
    GVariant* props = self.properties(id);
    GVariant* value = g_variant_lookup_value(props, property, nullptr);
    // props is floating, so ref_sink then unref frees it; the looked-up value is a reference of
    // its own.
    g_variant_unref(g_variant_ref_sink(props));
    // E.g. the root asked for "label", or an item asked for any name it does not list.
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, property);
      return;
    }
    // The (v) wrapper takes its own reference to the non-floating value, hence the unref after
    // replying.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (!self.has_item(id)) return return_unknown_item(invocation, id);
    // event_id points into the call's parameters; the copy stays valid after the reply lets the
    // invocation go.
    std::string event = event_id;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self.event(id, event);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::pair<int, std::string>> accepted;
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // Each event_id points into the parameters, so accepted keeps std::string copies past the
    // iterator's free.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (self.has_item(id)) {
        accepted.emplace_back(id, event_id);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    // Replies with the unknown ids, then delivers the rest in order: events for ids 1, 9, 2 with
    // two items reply [9] and pass on 1, then 2.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [item, event] : accepted) self.event(item, event);
  } else if (name == "AboutToShow") {
    // Nothing is refreshed before showing, so the reply is false: the layout did not change.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    // Null array arguments give two empty int arrays: no ids updated, none unknown.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

GVariant* TrayMenuExport::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError** error, gpointer) {
  const std::string property = name;
  // Protocol version 3; the rest are fixed: left-to-right text, normal status, no extra icon theme
  // paths.
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // Any other name sets the error and returns null, as GDBus expects of a get-property handler.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace olto::shell::detail
