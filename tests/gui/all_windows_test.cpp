// What the tray and the activation shortcut do to every window at once, on real windows
// under a real window manager (minimizing and fullscreen are its work on X11).
#include "lib/all_windows.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/shell_fixture.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using shell::WebviewWindow;

class AllWindows : public ShellTest {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
  }
  static void TearDownTestSuite() { window_manager_.reset(); }

  // The main window and an extra one, both on screen.
  std::pair<WebviewWindow, WebviewWindow> two_windows() {
    server_.add_page("/", "<p>chat</p>");
    auto main = open_window(window_builder("olto", server_.url("/")));
    auto extra = open_window(window_builder("olto-1", server_.url("/")));
    show_all_windows(app(), false);
    EXPECT_TRUE(pump_until([&] { return on_screen(main) && on_screen(extra); }));
    return {main, extra};
  }

  static bool flag(Result<bool> answer) { return answer.ok() && *answer; }
  static bool on_screen(const WebviewWindow& w) {
    return flag(shell::window_is_visible(w)) && !flag(shell::window_is_minimized(w));
  }
  static bool active(const WebviewWindow& w) { return gtk_window_is_active(*shell::window_gtk_window(w)) != FALSE; }

  static std::unique_ptr<WindowManager> window_manager_;
};

std::unique_ptr<WindowManager> AllWindows::window_manager_;

TEST_F(AllWindows, ToggleHidesAllWhileAnyIsOnScreenAndElseShowsAll) {
  auto [main, extra] = two_windows();
  toggle_all_windows(app(), false);
  ASSERT_TRUE(pump_until([&] { return !flag(shell::window_is_visible(main)) && !flag(shell::window_is_visible(extra)); }));

  // One minimized and one hidden: neither counts as on screen, so both come back.
  show_all_windows(app(), false);
  ASSERT_TRUE(pump_until([&] { return on_screen(main) && on_screen(extra); }));
  ASSERT_TRUE(shell::window_minimize(main).ok());
  ASSERT_TRUE(shell::window_hide(extra).ok());
  ASSERT_TRUE(pump_until([&] { return flag(shell::window_is_minimized(main)) && !flag(shell::window_is_visible(extra)); }));
  toggle_all_windows(app(), false);
  ASSERT_TRUE(pump_until([&] { return on_screen(main) && on_screen(extra); }));
  EXPECT_TRUE(pump_until([&] { return active(main); }));
}

TEST_F(AllWindows, ShowingAFullscreenAppBringsEveryWindowBackInFullscreenWithTheMainOneFocused) {
  auto [main, extra] = two_windows();
  hide_all_windows(app());
  ASSERT_TRUE(pump_until([&] { return !flag(shell::window_is_visible(main)) && !flag(shell::window_is_visible(extra)); }));
  show_all_windows(app(), true);
  EXPECT_TRUE(pump_until([&] {
    return flag(shell::window_is_fullscreen(main)) && flag(shell::window_is_fullscreen(extra)) && active(main);
  }));
}

}  // namespace
}  // namespace olto::test
