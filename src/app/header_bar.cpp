#include "app/header_bar.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace olto {
namespace {

const char* layout_for(GtkWindow* window) {
  return gtk_window_get_resizable(window) ? "menu:minimize,maximize,close" : "menu:minimize,close";
}

bool on_wayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

// Each follower holds its own weak reference, released with its signal connection, so the
// followers never keep the bar alive and notice when it is gone.
GWeakRef* new_weak_ref(GtkWidget* bar) {
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, bar);
  return ref;
}

void free_weak_ref(gpointer data, GClosure*) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  g_free(ref);
}

// GTK passes every title change of a window's header bar on to the window as a change of
// the window's own title, even when the text stays the same; setting an equal title here
// would start that round again, for ever. So the bar is only told a title it lacks.
void sync_header_bar_title(GtkWindow* window, GParamSpec*, gpointer data) {
  auto* bar = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (!bar) return;
  const char* title = gtk_window_get_title(window);
  if (g_strcmp0(gtk_header_bar_get_title(GTK_HEADER_BAR(bar)), title) != 0) {
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title);
  }
  g_object_unref(bar);
}

void sync_header_bar_buttons(GtkWindow* window, GParamSpec*, gpointer data) {
  auto* bar = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (!bar) return;
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), layout_for(window));
  g_object_unref(bar);
}

}  // namespace

void install_header_bar_on(GtkWindow* window) {
  if (!on_wayland(window) || !gtk_window_get_decorated(window) || gtk_window_get_titlebar(window)) return;

  GtkWidget* bar = GTK_WIDGET(g_object_new(GTK_TYPE_HEADER_BAR, "show-close-button", TRUE,
                                           "decoration-layout", layout_for(window), nullptr));
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(window));
  gtk_widget_show(bar);
  gtk_window_set_titlebar(window, bar);
  g_signal_connect_data(window, "notify::title", G_CALLBACK(sync_header_bar_title), new_weak_ref(bar),
                        free_weak_ref, GConnectFlags(0));
  g_signal_connect_data(window, "notify::resizable", G_CALLBACK(sync_header_bar_buttons),
                        new_weak_ref(bar), free_weak_ref, GConnectFlags(0));
}

}  // namespace olto
