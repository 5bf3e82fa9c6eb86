#include "support/window_manager.h"

namespace olto::test {
namespace {

// Whether the root window names a supporting window manager (EWMH), asked with xprop so
// that GDK's own cached answer stays untouched until the manager is there.
bool announced() {
  auto out = run_program({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
  return out && out->find("window id #") != std::string::npos;
}

}  // namespace

WindowManager::WindowManager() : program_({"openbox", "--sm-disable"}, announced) {}

}  // namespace olto::test
