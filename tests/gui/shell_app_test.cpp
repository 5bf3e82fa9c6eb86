// The application's life: setup, run events, exit, shared records, theme and monitor.
// Tests that end the process run in a child process (gtest death tests).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "shell/tasks.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/shell_fixture.h"

namespace olto::test {
namespace {

using namespace olto::shell;

class AppTest : public ShellTest {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Writes the line to stderr and flushes at once, because the death tests match the child's stderr
// and the child may end the process before buffered output would reach it.
void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Gives each run event kind the exact text the death-test patterns below expect; "?" covers any
// value outside the three named kinds.
const char* run_event_name(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::Ready: return "ready";
    case RunEventKind::ExitRequested: return "exit requested";
    case RunEventKind::Exit: return "exit event";
  }
  return "?";
}

// Prints a line from setup and from exit, so the death tests can check where the plugin hooks fall
// among the run events.
class ExitPlugin : public Plugin {
 public:
  std::string name() const override { return "exit-recorder"; }
  Status on_setup(const App&) override {
    say("plugin setup");
    return ok_status();
  }
  void on_exit(const App& app) override {
    // Windows still exist when the exit hooks run (window state is saved from here).
    say("plugin exit, windows: " + std::to_string(app_webview_windows(app).size()));
  }
};

// Ends the process without returning: app_run is expected to finish it. Setup opens one window,
// then hands app_exit to a worker, so the exit is requested from a thread other than the main one.
[[noreturn]] void run_app_that_exits_from_a_worker(int code) {
  auto builder = app_builder_new();
  app_builder_add_plugin(builder, std::make_shared<ExitPlugin>());
  app_builder_set_setup_hook(builder, [code](const App& app) -> Status {
    say(std::string("setup on main thread: ") + (is_main_thread() ? "yes" : "no"));
    auto built = webview_window_builder_build(webview_window_builder_new(app, "main", WebviewUrl::external("about:blank")));
    if (!built) return make_error(built.error());
    // The app handle is captured by value, so the worker holds its own handle after setup returns.
    runtime_spawn([app, code] { app_exit(app, code); });
    return ok_status();
  });
  auto app = app_build(std::move(builder));
  // Aborting on a failed build makes the death test fail on the wrong exit status instead of
  // running on without an app.
  if (!app) std::abort();
  // Prints each run event's name followed by its exit code, e.g. "ready 0" and then "exit event
  // 7".
  app_run(*app, [](const App&, RunEvent& event) {
    say(std::string(run_event_name(event.kind)) + " " + std::to_string(event.exit_code));
  });
}

// The (.|\n)* part lets any output, over several lines, sit between "ready 0" and the exit hooks;
// the window count of 1 is the "main" window made in setup.
TEST_F(AppTest, ExitRunsTheExitHooksThenTheExitEventAndEndsWithTheCode) {
  EXPECT_EXIT(run_app_that_exits_from_a_worker(7), ::testing::ExitedWithCode(7),
              "plugin setup\nsetup on main thread: yes\nready 0\n(.|\n)*plugin exit, windows: 1\nexit event 7");
  // Exit code 0 must also be passed through to the process status.
  EXPECT_EXIT(run_app_that_exits_from_a_worker(0), ::testing::ExitedWithCode(0), "exit event 0");
}

// Setup makes a window and then fails anyway; the build result is dropped because the returned
// error alone should end the process.
[[noreturn]] void run_app_whose_setup_fails() {
  auto builder = app_builder_new();
  app_builder_set_setup_hook(builder, [](const App& app) -> Status {
    (void)webview_window_builder_build(webview_window_builder_new(app, "main", WebviewUrl::external("about:blank")));
    return make_error("the main window could not be made");
  });
  auto app = app_build(std::move(builder));
  if (!app) std::abort();
  app_run(*app, [](const App&, RunEvent& event) { say(run_event_name(event.kind)); });
}

TEST_F(AppTest, AFailedSetupIsReportedAndAbortsTheProcess) {
  // EXPECT_DEATH needs a non-zero exit or a signal; the brackets are escaped because the pattern
  // is a regular expression.
  EXPECT_DEATH(run_app_whose_setup_fails(), "\\[Olto\\] Failed to setup app: the main window could not be made");
}

// Both closes are queued with run_on_main, so they run on the main loop after setup has returned
// rather than inside it.
[[noreturn]] void run_app_whose_last_window_closes() {
  auto builder = app_builder_new();
  app_builder_set_setup_hook(builder, [](const App& app) -> Status {
    for (const char* label : {"a", "b"}) {
      auto built = webview_window_builder_build(webview_window_builder_new(app, label, WebviewUrl::external("about:blank")));
      if (!built) return make_error(built.error());
    }
    run_on_main([app] { (void)window_close(*app_get_webview_window(app, "a")); });
    run_on_main([app] { (void)window_close(*app_get_webview_window(app, "b")); });
    return ok_status();
  });
  auto app = app_build(std::move(builder));
  if (!app) std::abort();
  // A shared flag, so the copies of the callback agree and only the first exit request is held
  // back.
  auto prevented = std::make_shared<bool>(false);
  app_run(*app, [prevented](const App& app, RunEvent& event) {
    say(std::string(run_event_name(event.kind)) + " " + std::to_string(app_webview_windows(app).size()));
    if (event.kind == RunEventKind::ExitRequested && !*prevented) {
      *prevented = true;
      run_event_prevent_exit(event);
      say("exit prevented");
      // After the exit is held back, window "c" is opened and closed at once, which empties the
      // window list again and brings a second exit request.
      auto again = webview_window_builder_build(webview_window_builder_new(app, "c", WebviewUrl::external("about:blank")));
      if (again) (void)window_close(*again);
    }
  });
}

TEST_F(AppTest, ClosingTheLastWindowEndsTheProcessUnlessPrevented) {
  // "ready 2" counts windows a and b; each exit request sees 0 windows; the second request is not
  // held back, so the exit event follows with code 0.
  EXPECT_EXIT(run_app_whose_last_window_closes(), ::testing::ExitedWithCode(0),
              "ready 2\nexit requested 0\nexit prevented\nexit requested 0\nexit event 0");
}

// Calls app_start twice on the fixture's app; the setup hook must run only once and Ready must be
// delivered only once.
TEST_F(AppTest, StartRunsTheSetupOnceAndReportsReady) {
  int setups = 0;
  std::vector<RunEventKind> events;
  auto builder = app_builder_new();
  app_builder_set_setup_hook(builder, [&](const App&) -> Status {
    ++setups;
    return ok_status();
  });
  build_app(std::move(builder));
  app_start(app(), [&](const App&, RunEvent& event) { events.push_back(event.kind); });
  app_start(app(), [&](const App&, RunEvent& event) { events.push_back(event.kind); });
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(events, (std::vector<RunEventKind>{RunEventKind::Ready}));
}

TEST_F(AppTest, SharedRecordsAreRegisteredOnceAndFoundByType) {
  // std::atomic cannot be moved, so this move constructor copies the loaded value; it lets a
  // Counter be handed to app_state_manage.
  struct Counter {
    std::atomic<int> value{0};
    Counter() = default;
    Counter(Counter&& other) noexcept : value(other.value.load()) {}
  };
  struct Other {
    std::string text;
  };
  // Before any record of a type is managed, try_get gives null and get gives a failed result.
  EXPECT_EQ(app_state_try_get<Counter>(app()), nullptr);
  EXPECT_FALSE(app_state_get<Counter>(app()).ok());
  EXPECT_TRUE(app_state_manage(app(), Counter{}));
  Counter second;
  second.value = 99;
  EXPECT_FALSE(app_state_manage(app(), std::move(second)));  // the first one stays
  EXPECT_TRUE(app_state_manage(app(), Other{"other"}));

  // Every handle, on every thread, sees the one record.
  auto clone = app_handle_clone(app());
  // The clone raises the value by 5 from a worker thread; reading 5 through the original handle
  // shows one shared record that started at 0, not the rejected 99.
  std::thread([clone] { app_state_try_get<Counter>(clone)->value += 5; }).join();
  EXPECT_EQ((*app_state_get<Counter>(app()))->value, 5);
  EXPECT_EQ(app_state_try_get<Other>(app())->text, "other");
}

TEST_F(AppTest, TheContextComesFromTheEmbeddedShellDocument) {
  // The identifier, the product name and the GLib and GDK program names all come from the embedded
  // document.
  EXPECT_EQ(app().identifier(), "com.olto.af31122");
  EXPECT_EQ(app().context().product_name, "corvanta");
  EXPECT_STREQ(g_get_prgname(), "olto-corvanta");
  EXPECT_STREQ(gdk_get_program_class(), "olto-corvanta");
}

TEST_F(AppTest, ThePrimaryMonitorIsTheDisplaysInPhysicalPixels) {
  // The result is a status holding an optional, so both the status and the presence of a monitor
  // are checked before reading it.
  auto monitor = app_primary_monitor(app());
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  ASSERT_TRUE(monitor->has_value());
  const Monitor& m = **monitor;
  // With a scale factor of 1.0, physical and logical pixels are the same here. The work area also
  // equals the full bounds, so no part of the screen is reserved.
  EXPECT_EQ(m.scale_factor, 1.0);
  EXPECT_EQ(m.bounds.width, 1920);  // the test display's screen
  EXPECT_EQ(m.bounds.height, 1080);
  EXPECT_EQ(m.work_area.width, 1920);
  EXPECT_EQ(m.work_area.height, 1080);
}

TEST_F(AppTest, ThemeIsDarkOrLightAndNothingGivesBackTheDesktopsChoice) {
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));
  // Saves the desktop's theme first, so it can be compared after the override is cleared.
  Theme desktop = *window_theme(window);
  ASSERT_TRUE(window_set_theme(window, Theme::Dark).ok());
  EXPECT_EQ(*window_theme(window), Theme::Dark);
  // Setting the app-wide theme replaces the window's own Dark setting.
  ASSERT_TRUE(app_set_theme(app(), Theme::Light).ok());
  EXPECT_EQ(*window_theme(window), Theme::Light);
  // Clearing the theme with std::nullopt brings the window back to the desktop's theme.
  ASSERT_TRUE(window_set_theme(window, std::nullopt).ok());
  EXPECT_EQ(*window_theme(window), desktop);
}

TEST_F(AppTest, FocusMovesToTheWindowAskedFor) {
  server_.add_page("/", "<p>x</p>");
  auto a = open_window(window_builder("a", server_.url("/")));
  auto b = open_window(window_builder("b", server_.url("/")));
  // Asks GTK whether the window is active; activation arrives asynchronously, hence the pumping
  // below.
  auto active = [](const WebviewWindow& w) { return gtk_window_is_active(*window_gtk_window(w)) != FALSE; };
  ASSERT_TRUE(window_set_focus(a).ok());
  ASSERT_TRUE(pump_until([&] { return active(a) && !active(b); }));
  ASSERT_TRUE(window_set_focus(b).ok());
  ASSERT_TRUE(pump_until([&] { return active(b) && !active(a); }));
}

}  // namespace
}  // namespace olto::test
