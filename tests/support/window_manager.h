#pragma once
// A real window manager (openbox) on the test's private display, for tests whose windows
// must be maximized, minimized or made fullscreen: on X11 those are requests that only a
// window manager carries out. Start it before GTK first looks at the display (GDK checks
// for a window manager rarely and remembers the answer).
#include <string>

#include "support/programs.h"

namespace olto::test {

class WindowManager {
 public:
  WindowManager();

  // Whether it runs and has announced itself on the display; else why not.
  bool ready() const { return program_.ready(); }
  const std::string& error() const { return program_.error(); }

 private:
  BackgroundProgram program_;
};

}  // namespace olto::test
