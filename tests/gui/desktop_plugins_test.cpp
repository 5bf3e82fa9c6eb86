// The desktop services as the application uses them: plugins on a real App with real
// webview windows, on the private display and session bus.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/badge.h"
#include "shell/badge_window.h"
#include "shell/notifications_plugin.h"
#include "shell/opener_plugin.h"
#include "shell/single_instance.h"
#include "shell/single_instance_plugin.h"
#include "shell/tasks.h"
#include "shell/window_state/window_state_file.h"
#include "shell/window_state/window_state_plugin.h"
#include "support/dbus_mock.h"
#include "support/main_loop_wait.h"
#include "support/shell_fixture.h"
#include "support/temp_folder.h"

namespace olto::test {
namespace {

using namespace olto::shell;
using namespace olto::shell::state_flags;

// kVisible is left out of these four bits, which is what separates them from the worker-thread
// save below that adds it.
constexpr std::uint32_t kRestoreFlags = kSize | kPosition | kMaximized | kDecorations;

class DesktopPlugins : public ShellTest {
 protected:
  // XDG_CONFIG_HOME is pointed at this test's own temporary folder before any App is built, so
  // saved window state is read from and written to temp_.
  void SetUp() override {
    ShellTest::SetUp();
    g_setenv("XDG_CONFIG_HOME", config_.c_str(), TRUE);
    // The tests write and read the state file at this path themselves, so it has to be the same
    // file the plugin uses under the configured folder.
    state_file_ = config_ + "/com.olto.af31122/.window-state.json";
    server_.add_page("/", "<title>page</title><p>hello</p>");
  }

  // Builds the App with `plugins` and runs their setup as the event loop's start does.
  void start_app(std::vector<std::shared_ptr<Plugin>> plugins) {
    // Plugins are added in the order given, and app_start then runs their setup as the event
    // loop's start would.
    auto builder = app_builder_new();
    for (auto& plugin : plugins) app_builder_add_plugin(builder, plugin);
    build_app(std::move(builder));
    app_start(app(), nullptr);
  }

  // Restores happen when the window is created, before the shell first shows it. Nothing
  // here needs the page, so the window is not waited on to load it.
  WebviewWindow open_at(const std::string& label, int width, int height, int x, int y) {
    auto builder = window_builder(label, server_.url("/"));
    builder.inner_size = {double(width), double(height)};
    builder.position = LogicalPosition{double(x), double(y)};
    auto window = webview_window_builder_build(std::move(builder));
    // ADD_FAILURE does not leave the function, and there is no window to return, so the process is
    // ended instead.
    if (!window) {
      ADD_FAILURE() << window.error();
      std::abort();
    }
    return *window;
  }

  // Polls for up to 20 seconds until the native window is mapped with exactly this size and
  // position; false if that never happens.
  static bool shows_at(const WebviewWindow& window, int width, int height, int x, int y) {
    GtkWindow* native = *window_gtk_window(window);
    return pump_until([&] {
      int w = 0, h = 0, px = 0, py = 0;
      gtk_window_get_size(native, &w, &h);
      gtk_window_get_position(native, &px, &py);
      return gtk_widget_get_mapped(GTK_WIDGET(native)) && w == width && h == height &&
             px == x && py == y;
    }, std::chrono::seconds(20));
  }

  // temp_ is declared before config_ so the folder exists when config_ copies its path; swapping
  // the two would read an unbuilt temp_.
  test::TempFolder temp_{"olto-config-"};
  std::string config_ = temp_.path();
  std::string state_file_;
};

TEST_F(DesktopPlugins, SavedWindowStateIsRestoredOntoTrackedWindowsOnly) {
  // save_window_state_file writes into this folder, so it must exist first.
  ASSERT_EQ(g_mkdir_with_parents((config_ + "/com.olto.af31122").c_str(), 0700), 0);
  // Fields begin with width, height, x and y, as the sizes and positions checked below show.
  const WindowStateRecord main_record{700, 500, 150, 120, false, true, true, false};
  const WindowStateRecord popup_record{900, 700, 400, 300, false, true, true, false};
  ASSERT_TRUE(
      save_window_state_file(state_file_, {{"olto", main_record}, {"olto-popup-1", popup_record}})
          .ok());
  // is_window_state_tracked decides which labels get restored: the main window takes its saved
  // record, while the popup keeps the size and place it was built with.
  start_app({plugin_window_state_new(kRestoreFlags, is_window_state_tracked)});

  auto main_window = open_at("olto", 640, 480, 20, 20);
  auto popup = open_at("olto-popup-1", 320, 240, 60, 50);
  EXPECT_TRUE(shows_at(main_window, 700, 500, 150, 120));
  EXPECT_TRUE(shows_at(popup, 320, 240, 60, 50));

  // A window built hidden stays hidden: restoring never shows a window.
  ASSERT_TRUE(save_window_state_file(state_file_, {{"olto-1", main_record}}).ok());
  auto builder = window_builder("olto-1", server_.url("/"));
  builder.visible = false;
  auto hidden = webview_window_builder_build(std::move(builder));
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  // Gives the event loop time to handle anything a restore would do before visibility is checked.
  pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(*window_is_visible(*hidden));
}

TEST_F(DesktopPlugins, WindowStateIsSavedOnRequestFromAnyThreadAndAtExit) {
  auto plugin = plugin_window_state_new(kRestoreFlags, is_window_state_tracked);
  start_app({plugin});
  auto window = open_at("olto", 640, 480, 30, 40);
  auto popup = open_at("olto-popup-2", 320, 240, 60, 50);
  ASSERT_TRUE(shows_at(window, 640, 480, 30, 40));

  std::optional<Status> saved;
  // The worker saves while the main loop keeps running here, and the thread is joined only after
  // its answer is in.
  std::thread worker([&] { saved = window_state_save(app(), kRestoreFlags | kVisible); });
  ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
  worker.join();
  ASSERT_TRUE(saved->ok()) << saved->error();
  // Only the tracked main window is in the file; the popup's label is absent. The second flag is
  // true because this save included kVisible.
  WindowStateMap expected = {{"olto", {640, 480, 30, 40, false, true, true, false}}};
  EXPECT_EQ(load_window_state_file(state_file_), expected);

  // The exit save uses the restore flags, so the visible flag saved above stays as it was;
  // the hidden window is saved where it last showed.
  // The persistence learns of a move from the window's configure event, so the window is
  // hidden only once that event has come in.
  GtkWindow* native = *window_gtk_window(window);
  bool moved = false;
  // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK can
  // cast; returning FALSE lets the event go on to other handlers.
  auto on_configure = +[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
    if (event->x == 80 && event->y == 90) *static_cast<bool*>(data) = true;
    return FALSE;
  };
  // The handler is disconnected once the move is seen, so later configure events do not write
  // through the pointer.
  const gulong watch = g_signal_connect(native, "configure-event", G_CALLBACK(on_configure), &moved);
  gtk_window_move(native, 80, 90);
  ASSERT_TRUE(pump_until([&] { return moved; }));
  g_signal_handler_disconnect(native, watch);
  ASSERT_TRUE(window_hide(window).ok());
  // Calls the plugin's exit hook directly, as the App's exit would.
  plugin->on_exit(app());
  // Only the position changes: size and the earlier saved visible flag stay, although the window
  // is now hidden.
  expected["olto"].x = 80;
  expected["olto"].y = 90;
  EXPECT_EQ(load_window_state_file(state_file_), expected);
}

TEST_F(DesktopPlugins, SavingWithoutThePluginIsAnError) {
  start_app({});
  const Status saved = window_state_save(app(), kAll);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "the window-state plugin is not set up");
}

TEST_F(DesktopPlugins, NotificationsNameTheProductAndTheDesktopEntry) {
  // A mocked notification daemon on the private session bus records each call made to it.
  auto daemon = test::DbusMock::from_template("notification_daemon", "org.freedesktop.Notifications",
                                              "/org/freedesktop/Notifications");
  ASSERT_TRUE(daemon);
  start_app({plugin_notification_new()});
  auto notification = notification_builder_new(app());
  notification_set_title(notification, "Hello");
  notification_set_body(notification, "From the page");
  notification_set_icon(notification, "");
  auto shown = test::answer_of<Status>([&](auto done) { notification_show(notification, std::move(done)); });
  ASSERT_TRUE(shown && shown->ok());

  auto calls = daemon->calls("Notify");
  ASSERT_EQ(calls.size(), 1u);
  // Printing without type annotations keeps only the ones needed to read the value back, such as
  // uint32 and @as.
  gchar* printed = g_variant_print(calls[0].get(), FALSE);
  EXPECT_STREQ(printed,
               "[<'corvanta'>, <uint32 0>, <''>, <'Hello'>, <'From the page'>, <@as []>, "
               "<{'desktop-entry': <'olto-corvanta'>}>, <-1>]");
  g_free(printed);
}

TEST_F(DesktopPlugins, NotificationsAndRevealsNeedTheirPlugins) {
  // No plugins are added, so both calls must answer with an error instead of doing anything.
  start_app({});
  auto shown =
      test::answer_of<Status>([&](auto done) { notification_show(notification_builder_new(app()), std::move(done)); });
  ASSERT_TRUE(shown && !shown->ok());
  EXPECT_EQ(shown->error(), "the notification plugin is not set up");
  auto revealed = test::answer_of<Status>([&](auto done) { opener_reveal_item(app(), "/", std::move(done)); });
  ASSERT_TRUE(revealed && !revealed->ok());
  EXPECT_EQ(revealed->error(), "the opener plugin is not set up");
}

TEST_F(DesktopPlugins, RevealShowsTheFileAndRefusesAMissingOne) {
  auto file_manager = test::DbusMock::service("org.freedesktop.FileManager1",
                                              "/org/freedesktop/FileManager1",
                                              "org.freedesktop.FileManager1");
  ASSERT_TRUE(file_manager);
  // ShowItems is mocked to take two string arguments (a list and a string) and return nothing, so
  // every call is recorded.
  file_manager->add_method("org.freedesktop.FileManager1", "ShowItems", "ass", "", "");
  start_app({plugin_opener_new()});
  const std::string file = config_ + "/report.pdf";
  // The file only has to exist; its contents are never read.
  std::ofstream(file) << "%PDF";

  auto reveal = [&](const std::string& path) {
    return test::answer_of<Status>([&](auto done) { opener_reveal_item(app(), path, std::move(done)); });
  };
  auto shown = reveal(file);
  ASSERT_TRUE(shown && shown->ok());
  auto missing = reveal(config_ + "/gone.pdf");
  ASSERT_TRUE(missing && !missing->ok());
  EXPECT_EQ(missing->error(), "File not found: " + config_ + "/gone.pdf");
  // Two reveals but one recorded call: the missing file is refused before the file manager is
  // asked.
  EXPECT_EQ(file_manager->calls("ShowItems").size(), 1u);
  g_unlink(file.c_str());
}

TEST_F(DesktopPlugins, TheBadgeOfAWindowIsTheApplicationsLauncherBadge) {
  start_app({});
  // g_bus_get_sync hands back a reference, released at the end of the test.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::vector<std::string> updates;
  // Every Update signal on the launcher path is printed into updates, in arrival order.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, nullptr, kLauncherEntryInterface, "Update", "/com/olto/af31122/launcher", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer seen) {
        gchar* printed = g_variant_print(parameters, FALSE);
        static_cast<std::vector<std::string>*>(seen)->push_back(printed);
        g_free(printed);
      },
      &updates, nullptr);

  auto window = open_at("olto", 320, 240, 0, 0);
  ASSERT_TRUE(window_set_badge_count(window, 7).ok());
  // Clearing the badge is sent as count 0 with count-visible false.
  ASSERT_TRUE(window_set_badge_count(window, std::nullopt).ok());
  ASSERT_TRUE(pump_until([&] { return updates.size() == 2; }));
  EXPECT_EQ(updates[0],
            "('application://olto-corvanta.desktop', {'count': <int64 7>, 'count-visible': <true>})");
  EXPECT_EQ(updates[1],
            "('application://olto-corvanta.desktop', {'count': <int64 0>, 'count-visible': <false>})");

  // Destroys the native window behind the handle; the short pump lets the destruction be processed
  // before the handle is used again.
  gtk_widget_destroy(GTK_WIDGET(*window_gtk_window(window)));
  pump_for(std::chrono::milliseconds(20));
  const Status closed = window_set_badge_count(window, 1);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "window 'olto' is closed");
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_object_unref(bus);
}

// A later launch of the program: builds its App with the single-instance plugin and a setup
// hook that would open the main window. Skipped when the binary runs as the test suite.
TEST(SingleInstanceLaunch, LaterLaunch) {
  // The variable is set only for the child process started by the test below, so an ordinary run
  // skips this.
  if (!g_getenv("OLTO_LATER_LAUNCH")) GTEST_SKIP() << "started by the test below";
  auto builder = app_builder_new();
  app_builder_add_plugin(builder, plugin_single_instance_new(nullptr));
  app_builder_set_setup_hook(builder, [](const App&) {
    std::printf("SETUP HOOK RAN\n");
    return ok_status();
  });
  auto app = app_build(std::move(builder));
  // Exit codes 3 and 4 differ from the 0 the parent expects, so the parent passes only if
  // app_start ends this process itself after handing over.
  if (!app) _exit(3);
  app_start(*app, nullptr);
  // _exit does not flush stdio, so anything printed must be flushed first to reach the parent's
  // pipe.
  std::fflush(stdout);
  _exit(4);  // only a launch that did not hand over gets here
}

TEST_F(DesktopPlugins, ALaterLaunchHandsOverBeforeAnyWindowAndTheRunningOneIsCalledOnTheMainThread) {
  // The callback's results are read back here while the loop is pumped, so they are kept behind a
  // mutex and atomics.
  std::mutex lock;
  std::vector<std::string> received;
  std::atomic<bool> on_main{false};
  std::atomic<bool> had_app{false};
  start_app({plugin_single_instance_new(
      [&](const App& app, const std::vector<std::string>& argv, const std::string& cwd) {
        on_main = is_main_thread();
        had_app = app.identifier() == "com.olto.af31122";
        std::lock_guard guard(lock);
        received = argv;
        received.push_back(cwd);
      })});

  // The child is this same test binary, filtered down to the later-launch test, with one extra
  // argument to hand over.
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  const gchar* argv[] = {self, "--gtest_filter=SingleInstanceLaunch.LaterLaunch", "open-me",
                         nullptr};
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_subprocess_launcher_setenv(launcher, "OLTO_LATER_LAUNCH", "1", TRUE);
  // The child runs in config_, so the working directory it forwards can be checked.
  g_subprocess_launcher_set_cwd(launcher, config_.c_str());
  GSubprocess* later = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
  ASSERT_NE(later, nullptr);
  gchar* output = nullptr;
  std::atomic<bool> ended{false};
  // The child is waited on in a separate thread because the main thread must keep pumping its loop
  // for the running instance to take the hand-over.
  std::thread waiter([&] {
    g_subprocess_communicate_utf8(later, nullptr, nullptr, &output, nullptr, nullptr);
    ended = true;
  });
  ASSERT_TRUE(pump_until([&] { return ended.load(); }));
  waiter.join();
  EXPECT_TRUE(g_subprocess_get_if_exited(later));
  EXPECT_EQ(g_subprocess_get_exit_status(later), 0);
  // The child's setup hook never printed, so it handed over before its setup ran.
  EXPECT_EQ(std::string(output).find("SETUP HOOK RAN"), std::string::npos) << output;

  ASSERT_TRUE(pump_until([&] {
    std::lock_guard guard(lock);
    return !received.empty();
  }));
  // The whole argument list is forwarded, and the callback appended the child's working directory
  // after it.
  EXPECT_EQ(received, (std::vector<std::string>{self, "--gtest_filter=SingleInstanceLaunch.LaterLaunch",
                                                "open-me", config_}));
  // Queued there by the service's thread, which never waits for the main thread.
  EXPECT_TRUE(on_main.load());
  EXPECT_TRUE(had_app.load());
  g_free(output);
  g_free(self);
  g_object_unref(later);
  g_object_unref(launcher);
}

}  // namespace
}  // namespace olto::test
