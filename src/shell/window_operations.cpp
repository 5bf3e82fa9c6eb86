/*
 * Implements the window handle and the main-thread window operations declared with it. Each setter
 * wraps one GTK call in act, which goes through change_window, so the main-thread and
 * closed-window checks of query_window come first. Each getter goes through ask or query_window
 * and reads GTK or GDK state of the record's window. Fullscreen and minimized come from the GDK
 * window state, while maximized and visible come from GTK itself.
 */
#include "shell/window.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>

#include "shell/app.h"
#include "shell/focus_time.h"
#include "shell/theme.h"
#include "shell/window_access.h"

namespace olto::shell {

using detail::change_window;
using detail::query_window;
using detail::WindowRecord;

WebviewWindow::WebviewWindow(std::shared_ptr<detail::AppCore> app, std::string label,
                             std::weak_ptr<detail::WindowRecord> record)
    : app_(std::move(app)), label_(std::move(label)), record_(std::move(record)) {}

App WebviewWindow::app() const { return App(app_); }

// Only a CloseRequested event can be marked; on any other kind this does nothing.
void window_prevent_close(WindowEvent& event) {
  if (event.kind == WindowEventKind::CloseRequested) event.close_prevented = true;
}

namespace {

// A window that is not realized has no GdkWindow; answering with an empty state makes the
// fullscreen and minimized queries say false instead of failing.
GdkWindowState gdk_state(const WindowRecord& record) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

// Whatever the action does, the status is ok once the window was open on the main thread; a GTK
// call that changes nothing still reports success.
template <class F>
Status act(const WebviewWindow& window, F action) {
  return change_window(window, [action = std::move(action)](WindowRecord& record) mutable -> Status {
    action(record.window);
    return ok_status();
  });
}

// The question is captured by reference, which holds because query_window calls it before
// returning.
template <class F>
Result<bool> ask(const WebviewWindow& window, F question) {
  return query_window<bool>(window, [&](WindowRecord& record) -> Result<bool> { return question(record); });
}

}  // namespace

Status window_show(const WebviewWindow& window) {
  return act(window, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Status window_hide(const WebviewWindow& window) {
  return act(window, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

// These GTK calls take a GtkWindow* and return nothing, so they serve directly as actions.
Status window_minimize(const WebviewWindow& window) { return act(window, gtk_window_iconify); }
Status window_unminimize(const WebviewWindow& window) { return act(window, gtk_window_deiconify); }
Status window_maximize(const WebviewWindow& window) { return act(window, gtk_window_maximize); }
Status window_unmaximize(const WebviewWindow& window) { return act(window, gtk_window_unmaximize); }

Status window_set_focus(const WebviewWindow& window) {
  return act(window, [](GtkWindow* w) {
    // Realizing first gives an unrealized window its GdkWindow before the timestamp is taken and
    // the window is presented.
    if (!gtk_widget_get_realized(GTK_WIDGET(w))) gtk_widget_realize(GTK_WIDGET(w));
    gtk_window_present_with_time(w, detail::focus_timestamp(w));
  });
}

Status window_set_title(const WebviewWindow& window, const std::string& title) {
  // The title is captured by copy, so the action owns its own string.
  return act(window, [title](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

Status window_set_fullscreen(const WebviewWindow& window, bool fullscreen) {
  return act(window, [fullscreen](GtkWindow* w) { fullscreen ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}

Status window_set_resizable(const WebviewWindow& window, bool resizable) {
  return act(window, [resizable](GtkWindow* w) { gtk_window_set_resizable(w, resizable); });
}

Status window_set_theme(const WebviewWindow& window, std::optional<Theme> theme) {
  return act(window, [theme](GtkWindow* w) { detail::apply_theme(gtk_widget_get_screen(GTK_WIDGET(w)), theme); });
}

// gtk_window_close emits delete-event as the close button does, so the delete handler that
// window_signals connects raises CloseRequested and may keep the window open.
Status window_close(const WebviewWindow& window) { return act(window, gtk_window_close); }

Result<bool> window_is_fullscreen(const WebviewWindow& window) {
  return ask(window, [](WindowRecord& r) { return (gdk_state(r) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<bool> window_is_visible(const WebviewWindow& window) {
  // This is the widget's visible flag, set by show and cleared by hide; a shown window that is
  // minimized still answers true.
  return ask(window, [](WindowRecord& r) { return gtk_widget_get_visible(GTK_WIDGET(r.window)) != FALSE; });
}

Result<bool> window_is_minimized(const WebviewWindow& window) {
  return ask(window, [](WindowRecord& r) { return (gdk_state(r) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<bool> window_is_maximized(const WebviewWindow& window) {
  // Read from GTK's own tracked state rather than from gdk_state.
  return ask(window, [](WindowRecord& r) { return gtk_window_is_maximized(r.window) != FALSE; });
}

Result<std::string> window_title(const WebviewWindow& window) {
  return query_window<std::string>(window, [](WindowRecord& r) -> Result<std::string> {
    const char* title = gtk_window_get_title(r.window);
    // A window whose title was never set gives null, answered as an empty string.
    return std::string(title ? title : "");
  });
}

Result<Theme> window_theme(const WebviewWindow& window) {
  return query_window<Theme>(window, [](WindowRecord& r) -> Result<Theme> {
    // Read from the screen, so it reflects the last theme set on any window of that screen.
    return detail::current_theme(gtk_widget_get_screen(GTK_WIDGET(r.window)));
  });
}

Result<GtkWindow*> window_gtk_window(const WebviewWindow& window) {
  // The pointer is not referenced here; it stays usable only until the window is destroyed.
  return query_window<GtkWindow*>(window, [](WindowRecord& record) -> Result<GtkWindow*> { return record.window; });
}

}  // namespace olto::shell
