#include "shell/window_state.h"

#include <utility>

#include "shell/window_state_file.h"
#include "shell/window_state_gtk.h"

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
  }
}

Status WindowStatePersistence::window_created(const std::string& label, GtkWindow* window) {
  if (!filter_(label) || open_.contains(label)) return ok_status();
  OpenWindow open{window, 0, 0};
  open.delete_handler = g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  open.destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  open_.emplace(label, open);

  auto saved = records_.find(label);
  if (saved != records_.end() && !is_empty_record(saved->second)) {
    return restore_window_state(window, saved->second, restore_flags_);
  }
  // No saved state: start from the geometry the window was built with, so that a window
  // that is maximized all session long is still saved with a size to come back to.
  WindowStateRecord fresh;
  record_window_state(window, state_flags::kSize | state_flags::kPosition, fresh);
  records_[label] = fresh;
  return ok_status();
}

Status WindowStatePersistence::save(std::uint32_t flags) {
  for (auto& [label, open] : open_) record_window_state(open.window, flags, records_[label]);
  return save_window_state_file(file_path_, records_);
}

const std::string* WindowStatePersistence::label_of(GtkWidget* widget) const {
  for (const auto& [label, open] : open_) {
    if (GTK_WIDGET(open.window) == widget) return &label;
  }
  return nullptr;
}

gboolean WindowStatePersistence::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  // A closing window is recorded while it is still on screen; the exit save would no
  // longer find it. Only memory changes here, and a cancelled close does no harm.
  auto* persistence = static_cast<WindowStatePersistence*>(self);
  if (const std::string* label = persistence->label_of(widget)) {
    record_window_state(GTK_WINDOW(widget), persistence->restore_flags_,
                        persistence->records_[*label]);
  }
  return FALSE;
}

void WindowStatePersistence::on_destroy(GtkWidget* widget, gpointer self) {
  auto* persistence = static_cast<WindowStatePersistence*>(self);
  if (const std::string* label = persistence->label_of(widget)) persistence->open_.erase(*label);
}

}  // namespace olto::shell
