// Window-state persistence on real GtkWindows on the private X display: what a window was
// is saved, and a window created later with the same label comes back that way.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <ostream>
#include <string>

#include "shell/window_state/window_state.h"
#include "shell/window_state/window_state_file.h"
#include "support/main_loop_wait.h"
#include "support/temp_folder.h"

namespace olto::shell {

// Readable failures: gtest prints records as their fields.
void PrintTo(const WindowStateRecord& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y << (r.maximized ? " maximized" : "")
       << (r.visible ? " visible" : " hidden") << (r.decorated ? " decorated" : " undecorated")
       << (r.fullscreen ? " fullscreen" : "");
}

namespace {

using test::run_until;
using namespace state_flags;

// Restores size, position, maximized and decorations but not visibility, so the tests show each
// window themselves.
constexpr std::uint32_t kRestoreFlags = kSize | kPosition | kMaximized | kDecorations;  // 23

class WindowStateRestore : public testing::Test {
 protected:
  // gtk_init_check returns false when no display can be opened, which fails the whole suite here.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    // gtest builds a fresh fixture for each test, so each test gets its own temporary folder and
    // state file.
    path_ = folder_ + "/" + kWindowStateFileName;
  }
  void TearDown() override {
    // Entries the weak pointer has nulled belong to windows that are gone already, so no window is
    // destroyed twice.
    for (GtkWidget* window : windows_) {
      if (window) gtk_widget_destroy(window);
    }
  }

  // A window as the window builder leaves it: hidden, with its own size and position.
  GtkWindow* new_window(int width, int height, int x, int y) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The default size is the size the window takes when it is first shown; until then the window
    // stays hidden, as the builder leaves it.
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    windows_.push_back(window);
    // windows_ is a std::list, so the address of this entry stays valid as more windows are
    // pushed; the weak pointer nulls the entry once the window goes away, which TearDown and the
    // close tests rely on.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&windows_.back()));
    return GTK_WINDOW(window);
  }

  // The window manager places windows asynchronously, so run_until pumps the main loop until GTK
  // reports exactly this geometry; false means it never matched before run_until stopped.
  static bool shows_at(GtkWindow* window, int width, int height, int x, int y) {
    return run_until([&] {
      // Before the window is mapped its size and position are not what it shows on screen, so an
      // unmapped window never counts as a match.
      if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
      int w = 0, h = 0, px = 0, py = 0;
      gtk_window_get_size(window, &w, &h);
      gtk_window_get_position(window, &px, &py);
      return w == width && h == height && px == x && py == y;
    });
  }

  // Printed on failure as WxH+X+Y, the shape PrintTo also uses.
  static std::string geometry(GtkWindow* window) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(window, &w, &h);
    gtk_window_get_position(window, &x, &y);
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
  }

  // temp_ is declared before folder_, so it is constructed first and folder_ can read its path.
  test::TempFolder temp_{"olto-window-restore-"};
  std::string folder_ = temp_.path();
  std::string path_;
  std::list<GtkWidget*> windows_;
};

TEST_F(WindowStateRestore, SizeAndPositionComeBackInTheNextRun) {
  {
    // The block ends first_run before second_run exists, so the second persistence knows only what
    // the file holds, as in a restart.
    WindowStatePersistence first_run(path_, kRestoreFlags, is_window_state_tracked);
    GtkWindow* window = new_window(400, 300, 10, 10);
    // The window is registered while hidden, then moved and resized so the saved state differs
    // from its built 400x300+10+10.
    ASSERT_TRUE(first_run.window_created("olto", window).ok());
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_move(window, 210, 160);
    gtk_window_resize(window, 640, 480);
    ASSERT_TRUE(shows_at(window, 640, 480, 210, 160)) << geometry(window);
    ASSERT_TRUE(first_run.save(kAll).ok());
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  const WindowStateMap saved = load_window_state_file(path_);
  ASSERT_TRUE(saved.contains("olto"));
  // Fields are width, height, x, y, maximized, visible, decorated, fullscreen: 640x480+210+160,
  // not maximized, shown and decorated.
  EXPECT_EQ(saved.at("olto"), (WindowStateRecord{640, 480, 210, 160, false, true, true, false}));

  WindowStatePersistence second_run(path_, kRestoreFlags, is_window_state_tracked);
  // Built again with the old 400x300+10+10, so only the restore can bring back 640x480+210+160.
  GtkWindow* window = new_window(400, 300, 10, 10);
  ASSERT_TRUE(second_run.window_created("olto", window).ok());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "restore must not show a window";
  gtk_widget_show(GTK_WIDGET(window));
  EXPECT_TRUE(shows_at(window, 640, 480, 210, 160)) << geometry(window);
}

TEST_F(WindowStateRestore, PopupWindowsAreNeitherRestoredNorSaved) {
  const WindowStateRecord popup_record{800, 600, 300, 300, false, true, true, false};
  // A record for a popup label is put in the file first, to check that it is neither applied nor
  // lost.
  ASSERT_TRUE(save_window_state_file(path_, {{"olto-popup-1", popup_record}}).ok());
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);

  GtkWindow* popup = new_window(320, 240, 50, 40);
  GtkWindow* other_popup = new_window(330, 250, 60, 50);
  ASSERT_TRUE(persistence.window_created("olto-popup-1", popup).ok());
  ASSERT_TRUE(persistence.window_created("olto-popup-2", other_popup).ok());
  gtk_widget_show(GTK_WIDGET(popup));
  gtk_widget_show(GTK_WIDGET(other_popup));
  // The popup shows at its built 320x240+50+40, not at the stored 800x600+300+300.
  EXPECT_TRUE(shows_at(popup, 320, 240, 50, 40)) << geometry(popup);
  ASSERT_TRUE(shows_at(other_popup, 330, 250, 60, 50)) << geometry(other_popup);

  ASSERT_TRUE(persistence.save(kAll).ok());
  // The untouched popup record survives the save, and no record is added for olto-popup-2.
  const WindowStateMap expected = {{"olto-popup-1", popup_record}};
  EXPECT_EQ(load_window_state_file(path_), expected);
}

// The private display is one 1920x1080 monitor with no panels: its work area is all of it.
TEST_F(WindowStateRestore, APositionNoMonitorShowsMovesTheWindowOntoThePrimaryMonitor) {
  // 5000,4000 lies outside the only monitor.
  ASSERT_TRUE(
      save_window_state_file(path_, {{"olto", {500, 400, 5000, 4000, false, true, true, false}}})
          .ok());
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);
  GtkWindow* window = new_window(300, 200, 100, 120);
  ASSERT_TRUE(persistence.window_created("olto", window).ok());
  gtk_widget_show(GTK_WIDGET(window));
  // Centred in the work area: x = (1920 - 500) / 2 = 710, y = (1080 - 400) / 2 = 340.
  EXPECT_TRUE(shows_at(window, 500, 400, (1920 - 500) / 2, (1080 - 400) / 2)) << geometry(window);
}

TEST_F(WindowStateRestore, ASavedSizeIsFittedToTheWorkAreaAndAUsableMinimum) {
  struct Case {
    WindowStateRecord saved;
    int width, height, x, y;
  };
  // A huge size shrinks to the whole work area at 0,0; 1x1 grows to 240x160 and keeps 40,30;
  // 3000x90 becomes 1920 wide and 160 high at 10,20; in the last case y + height lies past the int
  // range, and the result is still the full work area at 0,0.
  const Case cases[] = {
      {{2000000000, 2000000000, 0, 0, false, true, true, false}, 1920, 1080, 0, 0},
      {{1, 1, 40, 30, false, true, false, false}, 240, 160, 40, 30},
      {{3000, 90, 10, 20, false, true, true, false}, 1920, 160, 10, 20},
      {{2000000000, 2000000000, -2000000000, 2000000000, false, true, true, false}, 1920, 1080, 0, 0},
  };
  for (const auto& c : cases) {
    // Labels a failure with the saved record, printed through PrintTo above.
    SCOPED_TRACE(testing::PrintToString(c.saved));
    ASSERT_TRUE(save_window_state_file(path_, {{"olto", c.saved}}).ok());
    WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);
    GtkWindow* window = new_window(300, 200, 100, 120);
    ASSERT_TRUE(persistence.window_created("olto", window).ok());
    gtk_widget_show(GTK_WIDGET(window));
    EXPECT_TRUE(shows_at(window, c.width, c.height, c.x, c.y)) << geometry(window);
    // Each case destroys its window, and the weak pointer nulls its entry for TearDown; the next
    // case rewrites the file and builds a new persistence.
    gtk_widget_destroy(GTK_WIDGET(window));
  }
}

TEST_F(WindowStateRestore, RestoreStopsAtTheFirstFailingStep) {
  // Decorations and position come before size; the unusable size stops the restore
  // before the visible step would show the window.
  ASSERT_TRUE(
      save_window_state_file(path_, {{"olto", {0, 0, 300, 200, false, true, false, false}}})
          .ok());
  // Visibility is restored here, and the record is marked visible, so a restore that ran every
  // step would show the window.
  WindowStatePersistence persistence(path_, kDecorations | kPosition | kSize | kVisible,
                                     is_window_state_tracked);
  GtkWindow* window = new_window(350, 250, 20, 30);
  const Status restored = persistence.window_created("olto", window);
  ASSERT_FALSE(restored.ok());
  // The error names the rejected 0x0 size.
  EXPECT_NE(restored.error().find("0x0"), std::string::npos) << restored.error();
  // Decorations, restored before the size, did take effect.
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  gtk_widget_show(GTK_WIDGET(window));
  // Position 300,200 was applied before the failure, but the size stays the built 350x250.
  EXPECT_TRUE(shows_at(window, 350, 250, 300, 200)) << geometry(window);
}

TEST_F(WindowStateRestore, TheDefaultRecordCountsAsNoRecord) {
  // A default-constructed record stored under the window's label.
  ASSERT_TRUE(save_window_state_file(path_, {{"olto", WindowStateRecord{}}}).ok());
  WindowStatePersistence persistence(path_, kAll, is_window_state_tracked);
  GtkWindow* window = new_window(350, 250, 20, 30);
  // Even with every flag the restore succeeds and changes nothing: the window stays hidden and
  // decorated.
  EXPECT_TRUE(persistence.window_created("olto", window).ok());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_TRUE(gtk_window_get_decorated(window));
}

TEST_F(WindowStateRestore, AWindowClosedBeforeExitIsSavedAndOthersAreKept) {
  // A record for a label with no window in this run, maximized and hidden, which the exit save
  // must keep as it is.
  const WindowStateRecord absent{700, 500, 1, 2, true, false, true, false};
  ASSERT_TRUE(save_window_state_file(path_, {{"olto-9", absent}}).ok());
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);

  GtkWindow* window = new_window(300, 200, 10, 10);
  ASSERT_TRUE(persistence.window_created("olto-1", window).ok());
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_move(window, 120, 90);
  gtk_window_resize(window, 500, 350);
  ASSERT_TRUE(shows_at(window, 500, 350, 120, 90)) << geometry(window);
  gtk_window_close(window);
  // gtk_window_close destroys the window through the main loop, so the test waits until the weak
  // pointer has nulled its entry.
  ASSERT_TRUE(run_until([&] { return windows_.back() == nullptr; })) << "window not closed";

  // The window is gone by now, yet the exit save writes it with the geometry it last showed,
  // 500x350+120+90.
  ASSERT_TRUE(persistence.save_at_exit().ok());
  const WindowStateMap saved = load_window_state_file(path_);
  ASSERT_TRUE(saved.contains("olto-1"));
  EXPECT_EQ(saved.at("olto-1"), (WindowStateRecord{500, 350, 120, 90, false, true, true, false}));
  ASSERT_TRUE(saved.contains("olto-9"));
  EXPECT_EQ(saved.at("olto-9"), absent);
}

// The shell ends the application from its own "destroy" handler of the last window, which
// runs before the persistence's: the exit save then meets a window that is already
// unrealized and whose GTK geometry has fallen back to the size it was built with.
TEST_F(WindowStateRestore, TheExitSaveWhileTheLastWindowIsDestroyedKeepsWhatItShowed) {
  const WindowStateRecord restored{900, 640, 120, 90, false, true, true, false};
  ASSERT_TRUE(save_window_state_file(path_, {{"olto", restored}}).ok());
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);

  GtkWindow* window = new_window(1200, 780, 0, 0);
  // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
  // Connected before window_created, so this handler runs before the persistence's own, as in the
  // shell.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* exiting = static_cast<WindowStatePersistence*>(data);
                     EXPECT_TRUE(exiting->save_at_exit().ok());
                   }),
                   &persistence);
  ASSERT_TRUE(persistence.window_created("olto", window).ok());
  gtk_widget_show(GTK_WIDGET(window));
  ASSERT_TRUE(shows_at(window, 900, 640, 120, 90)) << geometry(window);
  gtk_window_close(window);
  ASSERT_TRUE(run_until([&] { return windows_.back() == nullptr; })) << "window not closed";

  const WindowStateMap saved = load_window_state_file(path_);
  ASSERT_TRUE(saved.contains("olto"));
  // The saved record is the restored 900x640+120+90, not the built 1200x780+0+0 the unrealized
  // window falls back to.
  EXPECT_EQ(saved.at("olto"), restored);
}

// The tray's hide and quit: the window is saved while hidden, with the geometry it had on screen.
TEST_F(WindowStateRestore, AHiddenWindowIsSavedWithTheGeometryItLastShowed) {
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);
  GtkWindow* window = new_window(300, 200, 10, 10);
  ASSERT_TRUE(persistence.window_created("olto", window).ok());
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_move(window, 230, 170);
  gtk_window_resize(window, 520, 360);
  ASSERT_TRUE(shows_at(window, 520, 360, 230, 170)) << geometry(window);
  // Hidden before the save, as the tray does.
  gtk_widget_hide(GTK_WIDGET(window));

  ASSERT_TRUE(persistence.save(kAll).ok());
  const WindowStateMap saved = load_window_state_file(path_);
  ASSERT_TRUE(saved.contains("olto"));
  // Saved as not visible, yet with the 520x360+230+170 it last had on screen.
  EXPECT_EQ(saved.at("olto"), (WindowStateRecord{520, 360, 230, 170, false, false, true, false}));
}

TEST_F(WindowStateRestore, AWindowSavedBeforeItIsShownKeepsItsBuiltSize) {
  WindowStatePersistence persistence(path_, kRestoreFlags, is_window_state_tracked);
  GtkWindow* window = new_window(420, 310, 30, 40);
  ASSERT_TRUE(persistence.window_created("olto", window).ok());
  // Saved while never shown, so there is no on-screen geometry to record.
  ASSERT_TRUE(persistence.save(kAll).ok());
  const WindowStateMap saved = load_window_state_file(path_);
  ASSERT_TRUE(saved.contains("olto"));
  // The width and height are the built 420x310; the position is not checked.
  EXPECT_EQ(saved.at("olto").width, 420);
  EXPECT_EQ(saved.at("olto").height, 310);
  EXPECT_FALSE(saved.at("olto").visible);
}

}  // namespace
}  // namespace olto::shell
