#include "shell/window_state/window_state.h"

#include <algorithm>
#include <utility>

#include "shell/window_state/window_state_file.h"
#include "shell/window_state/window_state_gtk.h"

namespace olto::shell {

bool is_window_state_tracked(const std::string& label) {
  return label.compare(0, 11, "olto-popup-") != 0;
}

WindowStatePersistence::WindowStatePersistence(std::string file_path, std::uint32_t restore_flags,
                                               WindowStateFilter filter)
    : file_path_(std::move(file_path)),
      restore_flags_(restore_flags),
      filter_(std::move(filter)),
      records_(load_window_state_file(file_path_)) {}

WindowStatePersistence::~WindowStatePersistence() {
  for (auto& [label, open] : open_) {
    g_signal_handler_disconnect(open.window, open.delete_handler);
    g_signal_handler_disconnect(open.window, open.destroy_handler);
    g_signal_handler_disconnect(open.window, open.configure_handler);
  }
}

Status WindowStatePersistence::window_created(const std::string& label, GtkWindow* window) {
  if (!filter_(label) || open_.contains(label)) return ok_status();
  OpenWindow open;
  open.window = window;
  open.delete_handler = g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  open.destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  // Before GTK's own handler, which ends the emission; GDK has already taken the new
  // geometry from the event by then.
  open.configure_handler = g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  open_.emplace(label, open);

  auto saved = records_.find(label);
  if (saved != records_.end() && !is_empty_record(saved->second)) {
    return restore_window_state(window, saved->second, restore_flags_);
  }
  // No saved state: start from the geometry the window was built with, so that a window
  // that is maximized all session long is still saved with a size to come back to.
  WindowStateRecord fresh;
  record_window_state(window, state_flags::kSize | state_flags::kPosition,
                      requested_geometry(window), fresh);
  records_[label] = fresh;
  return ok_status();
}

Status WindowStatePersistence::save(std::uint32_t flags) {
  for (auto& [label, open] : open_) {
    // The last window's destruction ends the application before this persistence hears of
    // it; by then the window is unrealized and GTK reports the size it was built with.
    if (gtk_widget_in_destruction(GTK_WIDGET(open.window))) continue;
    record(open, flags, records_[label]);
  }
  return save_window_state_file(file_path_, records_);
}

void WindowStatePersistence::record(OpenWindow& open, std::uint32_t flags,
                                    WindowStateRecord& record) {
  if (auto now = on_screen_geometry(open.window)) open.last_on_screen = now;
  record_window_state(open.window, flags, open.last_on_screen, record);
}

std::map<std::string, WindowStatePersistence::OpenWindow>::iterator
WindowStatePersistence::find_open(GtkWidget* widget) {
  return std::find_if(open_.begin(), open_.end(),
                      [widget](const auto& entry) { return GTK_WIDGET(entry.second.window) == widget; });
}

gboolean WindowStatePersistence::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  // A closing window is recorded while it is still on screen; the exit save would no
  // longer find it. Only memory changes here, and a cancelled close does no harm.
  auto* persistence = static_cast<WindowStatePersistence*>(self);
  if (auto open = persistence->find_open(widget); open != persistence->open_.end()) {
    persistence->record(open->second, persistence->restore_flags_,
                        persistence->records_[open->first]);
  }
  return FALSE;
}

void WindowStatePersistence::on_destroy(GtkWidget* widget, gpointer self) {
  auto* persistence = static_cast<WindowStatePersistence*>(self);
  if (auto open = persistence->find_open(widget); open != persistence->open_.end()) {
    persistence->open_.erase(open);
  }
}

gboolean WindowStatePersistence::on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* persistence = static_cast<WindowStatePersistence*>(self);
  if (auto open = persistence->find_open(widget); open != persistence->open_.end()) {
    if (auto now = on_screen_geometry(GTK_WINDOW(widget))) open->second.last_on_screen = now;
  }
  return FALSE;
}

}  // namespace olto::shell
