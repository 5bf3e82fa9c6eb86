// The title bar of the program's windows. On Wayland the window draws its own title bar and
// gets our header bar; on X11 the window manager draws it and the window gets none. The
// same binary runs on the private X display (with-desktop) and on a private Wayland
// compositor (with-wayland), and checks what belongs to the display it finds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/header_bar.h"
#include "app/window.h"
#include "shell/app.h"
#include "shell/window.h"
#include "support/page_eval.h"
#include "support/display_kind.h"
#include "support/page_server.h"
#include "support/program_window.h"

namespace olto::test {
namespace {

GtkHeaderBar* header_bar_of(GtkWidget* window) {
  GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(window));
  return bar && GTK_IS_HEADER_BAR(bar) ? GTK_HEADER_BAR(bar) : nullptr;
}

std::string layout_of(GtkHeaderBar* bar) {
  const char* layout = gtk_header_bar_get_decoration_layout(bar);
  return layout ? layout : "";
}

std::string title_of(GtkHeaderBar* bar) {
  const char* title = gtk_header_bar_get_title(bar);
  return title ? title : "";
}

class HeaderBar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<PageServer>("127.0.0.1");
    server_->add("/page", "<!doctype html><title>page</title><p>chat</p>");
  }
  static void TearDownTestSuite() { server_.reset(); }

  static ProgramWindowOptions options() {
    ProgramWindowOptions options;
    options.configured_url = server_->url("/page");
    return options;
  }

  static std::unique_ptr<PageServer> server_;
};

std::unique_ptr<PageServer> HeaderBar::server_;

// The display is the one the wrapper offers: a Wayland-only session has WAYLAND_DISPLAY and
// no DISPLAY. Without this a broken compositor set-up would pass as an X11 run.
TEST_F(HeaderBar, RunsOnTheDisplayTheSessionOffers) {
  const bool wayland_session = std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY");
  EXPECT_EQ(on_wayland(), wayland_session);
}

TEST_F(HeaderBar, TheMainWindowHasOurBarOnlyOnWayland) {
  ProgramWindow main(options());
  ASSERT_EQ(main.error(), "");
  GtkWidget* titlebar = gtk_window_get_titlebar(GTK_WINDOW(main.toplevel()));
  if (!on_wayland()) {
    EXPECT_EQ(titlebar, nullptr) << "the window manager draws the title bar on X11";
    return;
  }
  GtkHeaderBar* bar = header_bar_of(main.toplevel());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar)));
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(bar));
  EXPECT_EQ(layout_of(bar), "menu:minimize,maximize,close");
  EXPECT_EQ(title_of(bar), "corvanta");
}

TEST_F(HeaderBar, WithoutDecorationsNoBarIsInstalledOnAnyDisplay) {
  ProgramWindowOptions undecorated = options();
  undecorated.configure = [](WindowConfig& window) { window.hide_window_decorations = true; };
  ProgramWindow main(undecorated);
  ASSERT_EQ(main.error(), "");
  EXPECT_EQ(gtk_window_get_titlebar(GTK_WINDOW(main.toplevel())), nullptr);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(main.toplevel())));
}

TEST_F(HeaderBar, TheBarFollowsTheWindowsResizabilityAndTitle) {
  if (!on_wayland()) GTEST_SKIP() << "no bar on X11";
  ProgramWindow main(options());
  ASSERT_EQ(main.error(), "");
  GtkHeaderBar* bar = header_bar_of(main.toplevel());
  ASSERT_NE(bar, nullptr);

  // The page's own window command, through the command bridge, as a page would use it.
  for (const bool resizable : {false, true}) {
    const std::string script = std::string("return window.__OLTO_NATIVE__.window.getCurrentWindow()"
                                           ".setResizable(") + (resizable ? "true" : "false") + ");";
    auto answered = run_in_page(main.view(), script);
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(gtk_window_get_resizable(GTK_WINDOW(main.toplevel())), resizable);
    EXPECT_EQ(layout_of(bar), resizable ? "menu:minimize,maximize,close" : "menu:minimize,close");
  }

  // A new window title (a page-requested window takes its page's title) shows in the bar,
  // and the change comes to an end: GTK hands a bar's title change back to the window.
  gtk_window_set_title(GTK_WINDOW(main.toplevel()), "Sign in");
  EXPECT_EQ(title_of(bar), "Sign in");
  gtk_window_set_title(GTK_WINDOW(main.toplevel()), "Sign in");
  gtk_window_set_title(GTK_WINDOW(main.toplevel()), nullptr);
  EXPECT_EQ(title_of(bar), "");
}

// A second launch builds its window from the single-instance service's thread; the bar is
// still installed on the main thread, as part of the build.
TEST_F(HeaderBar, AWindowBuiltFromAnotherThreadGetsTheBarToo) {
  ProgramWindow main(options());
  ASSERT_EQ(main.error(), "");
  const shell::App app = main.window().app();
  std::atomic<bool> built = false;
  std::thread second_launch([&] {
    open_new_window(app);
    built = true;
  });
  const bool finished = wait_until([&] { return built.load(); });
  second_launch.join();
  ASSERT_TRUE(finished);

  auto extra = shell::app_get_webview_window(app, "olto-1");
  ASSERT_TRUE(extra.has_value());
  auto native = shell::window_gtk_window(*extra);
  ASSERT_TRUE(native.ok()) << native.error();
  GtkHeaderBar* bar = header_bar_of(GTK_WIDGET(*native));
  if (on_wayland()) {
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(layout_of(bar), "menu:minimize,maximize,close");
  } else {
    EXPECT_EQ(gtk_window_get_titlebar(*native), nullptr);
  }
}

// Installing on a native window: a title bar someone else set stays, and a bar that was
// replaced is no longer followed.
TEST_F(HeaderBar, AnExistingTitleBarIsKeptAndAReplacedBarIsLetGo) {
  if (!on_wayland()) GTEST_SKIP() << "no bar on X11";
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* own = gtk_header_bar_new();
  gtk_window_set_titlebar(window, own);
  install_header_bar_on(window);
  EXPECT_EQ(gtk_window_get_titlebar(window), own);
  gtk_widget_destroy(GTK_WIDGET(window));

  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "first");
  install_header_bar_on(window);
  GtkHeaderBar* ours = header_bar_of(GTK_WIDGET(window));
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(title_of(ours), "first");
  GtkWidget* replacement = gtk_header_bar_new();
  gtk_window_set_titlebar(window, replacement);  // destroys our bar
  gtk_window_set_title(window, "second");
  gtk_window_set_resizable(window, FALSE);
  EXPECT_EQ(gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(replacement)), nullptr);
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace olto::test
