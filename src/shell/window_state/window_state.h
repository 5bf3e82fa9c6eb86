#pragma once
// Window-state persistence: restores each tracked window from the saved file when it is
// created, and writes the tracked windows' state back on request and at exit.
// Main thread only (it reads and changes GtkWindows).
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/window_state/window_state_gtk.h"
#include "shell/window_state/window_state_record.h"
#include "util/result.h"

namespace olto::shell {

// Which windows are restored and saved, by label.
using WindowStateFilter = std::function<bool(const std::string& label)>;

// Page-requested windows come and go with the page; saving them would only disturb the
// state of the windows the user arranged.
bool is_window_state_tracked(const std::string& label);

class WindowStatePersistence {
 public:
  // Loads `file_path` (see load_window_state_file).
  WindowStatePersistence(std::string file_path, std::uint32_t restore_flags,
                         WindowStateFilter filter);
  ~WindowStatePersistence();
  WindowStatePersistence(const WindowStatePersistence&) = delete;
  WindowStatePersistence& operator=(const WindowStatePersistence&) = delete;

  // A window was created: for a tracked label, applies its saved record with the restore
  // flags and follows the window until it is destroyed. Gives the restore's failure.
  Status window_created(const std::string& label, GtkWindow* window);

  // Records the flagged parts of every open tracked window and writes the file; records of
  // windows that are not open stay as they are, and so does the record of a window that is
  // being destroyed (it was recorded at its close request).
  Status save(std::uint32_t flags);
  // The save at application exit, with the restore flags.
  Status save_at_exit() { return save(restore_flags_); }

  const WindowStateMap& records() const { return records_; }
  const std::string& file_path() const { return file_path_; }

 private:
  struct OpenWindow {
    GtkWindow* window = nullptr;
    gulong delete_handler = 0;
    gulong destroy_handler = 0;
    gulong configure_handler = 0;
    // The geometry it last showed in its normal state: what a hidden window is saved with.
    std::optional<WindowGeometry> last_on_screen;
  };
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  std::map<std::string, OpenWindow>::iterator find_open(GtkWidget* widget);
  void record(OpenWindow& open, std::uint32_t flags, WindowStateRecord& record);

  std::string file_path_;
  std::uint32_t restore_flags_;
  WindowStateFilter filter_;
  WindowStateMap records_;
  std::map<std::string, OpenWindow> open_;
};

}  // namespace olto::shell
