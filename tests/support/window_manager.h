#pragma once
// A real window manager (openbox) on the test's private display, for tests whose windows
// must be maximized, minimized or made fullscreen: on X11 those are requests that only a
// window manager carries out. Start it before GTK first looks at the display (GDK checks
// for a window manager rarely and remembers the answer).
#include <gio/gio.h>

#include <string>

namespace olto::test {

class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether it runs and has announced itself on the display; else why not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  GSubprocess* process_ = nullptr;
  std::string error_;
};

}  // namespace olto::test
