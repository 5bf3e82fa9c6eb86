#pragma once
// Windows by label. A WebviewWindow is a copyable handle: the window's label and a weak
// reference to it; the handle itself may travel between threads. The operations run on the
// main thread, at once; called from another thread they change nothing and fail. An
// operation on a window that has closed fails with "window '<label>' is closed".
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace olto::shell {

class App;

namespace detail {
struct AppCore;
struct WindowRecord;
}  // namespace detail

enum class Theme { Light, Dark };

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Resized, Moved };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;         // Focused: gained (true) or lost (false)
  int width = 0, height = 0;    // Resized: the new inner size, logical pixels
  int x = 0, y = 0;             // Moved: the new outer position, logical pixels
  bool close_prevented = false;  // CloseRequested: set by window_prevent_close
};

// Cancels the close request that `event` reports; the window stays.
void window_prevent_close(WindowEvent& event);

class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<detail::AppCore> app, std::string label,
                std::weak_ptr<detail::WindowRecord> record);

  const std::string& label() const { return label_; }
  App app() const;
  // Whether the window is still open (it may close right after this answers).
  bool is_open() const { return !record_.expired(); }
  const std::weak_ptr<detail::WindowRecord>& record() const { return record_; }

  friend bool operator==(const WebviewWindow& a, const WebviewWindow& b) {
    return !a.record_.owner_before(b.record_) && !b.record_.owner_before(a.record_);
  }

 private:
  std::shared_ptr<detail::AppCore> app_;
  std::string label_;
  std::weak_ptr<detail::WindowRecord> record_;
};

Status window_show(const WebviewWindow& window);
Status window_hide(const WebviewWindow& window);
Status window_minimize(const WebviewWindow& window);
Status window_unminimize(const WebviewWindow& window);
Status window_maximize(const WebviewWindow& window);
Status window_unmaximize(const WebviewWindow& window);
// A real focus request: raises the window with the X server's current time, so that
// focus-stealing prevention lets it through.
Status window_set_focus(const WebviewWindow& window);
Status window_set_title(const WebviewWindow& window, const std::string& title);
Status window_set_fullscreen(const WebviewWindow& window, bool fullscreen);
Status window_set_resizable(const WebviewWindow& window, bool resizable);
// Dark or light; nothing follows the desktop. GTK 3 keeps the dark preference per screen,
// so this applies to every window of the screen.
Status window_set_theme(const WebviewWindow& window, std::optional<Theme> theme);
// Asks the window to close as the window manager's close button does: a CloseRequested
// event that a handler may cancel.
Status window_close(const WebviewWindow& window);

Result<bool> window_is_fullscreen(const WebviewWindow& window);
Result<bool> window_is_visible(const WebviewWindow& window);
Result<bool> window_is_minimized(const WebviewWindow& window);
Result<bool> window_is_maximized(const WebviewWindow& window);
Result<std::string> window_title(const WebviewWindow& window);
Result<Theme> window_theme(const WebviewWindow& window);

// The native window.
Result<GtkWindow*> window_gtk_window(const WebviewWindow& window);

}  // namespace olto::shell
