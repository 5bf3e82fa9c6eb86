/*
 * Connects a window's GTK signals to its record and turns them into WindowEvents for the app, and
 * keeps a map from webview to record. Each handler locks the record through lock_record and does
 * nothing once it is gone; events reach the app only while the record's app still lives.
 * record_for_view finds only views passed to remember_view, and destruction removes them.
 */
#include <gtk/gtk.h>

#include <map>

#include "shell/window_wiring.h"

namespace olto::shell::detail {
namespace {

// Holds weak pointers, so the map keeps no record alive; a record that is gone looks up as null.
std::map<WebKitWebView*, std::weak_ptr<WindowRecord>>& views() {
  static std::map<WebKitWebView*, std::weak_ptr<WindowRecord>> by_view;
  return by_view;
}

void emit(const std::shared_ptr<WindowRecord>& record, WindowEvent& event) {
  if (auto app = record->app.lock()) dispatch_window_event(app, record, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto record = lock_record(data);
  if (!record) return FALSE;
  WindowEvent event{WindowEventKind::CloseRequested};
  emit(record, event);
  // TRUE stops delete-event, so GTK does not destroy the window when a handler prevented the
  // close.
  return event.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto record = lock_record(data);
  if (!record) return;
  // The view leaves the map before the app hears of the destruction.
  forget_view(record->view);
  if (auto app = record->app.lock()) {
    window_destroyed(app, record);
  }
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  if (auto record = lock_record(data)) {
    WindowEvent event{WindowEventKind::Focused};
    event.focused = focus->in != 0;
    emit(record, event);
  }
  // FALSE lets the remaining focus handlers and GTK's default run.
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto record = lock_record(data);
  if (!record) return FALSE;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  // The record starts at -1, so the first configure always fires both events: at 800x600 and 0,0,
  // Resized and Moved each fire once.
  if (width != record->width || height != record->height) {
    record->width = width;
    record->height = height;
    WindowEvent event{WindowEventKind::Resized};
    event.width = width;
    event.height = height;
    emit(record, event);
  }
  if (x != record->x || y != record->y) {
    record->x = x;
    record->y = y;
    WindowEvent event{WindowEventKind::Moved};
    event.x = x;
    event.y = y;
    emit(record, event);
  }
  // FALSE so GTK's own configure handling still runs.
  return FALSE;
}

}  // namespace

void connect_window_signals(const std::shared_ptr<WindowRecord>& record) {
  connect_weak(record->window, "delete-event", on_delete, record);
  connect_weak(record->window, "destroy", on_destroy, record);
  // One handler serves both focus signals; the event's in field tells gained from lost.
  connect_weak(record->window, "focus-in-event", on_focus, record);
  connect_weak(record->window, "focus-out-event", on_focus, record);
  connect_weak(record->window, "configure-event", on_configure, record);
}

std::shared_ptr<WindowRecord> record_for_view(WebKitWebView* view) {
  auto found = views().find(view);
  // A view never remembered, or whose record is gone, gives null.
  return found == views().end() ? nullptr : found->second.lock();
}

void remember_view(const std::shared_ptr<WindowRecord>& record) { views()[record->view] = record; }

void forget_view(WebKitWebView* view) { views().erase(view); }

}  // namespace olto::shell::detail
