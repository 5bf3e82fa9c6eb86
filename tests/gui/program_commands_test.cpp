// The program's own page commands in its own windows: start-up's set-up, the window
// builder, the shell's bridge and capability check, and the program's command handler.
// Desktop services are stand-ins on the private session bus: a notification daemon, a file
// manager, and a dock that listens for launcher badge signals.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/launcher_badge.h"
#include "app/download/last_download.h"
#include "app/window.h"
#include "shell/notifications_plugin.h"
#include "shell/opener_plugin.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/dbus_mock.h"
#include "support/dock_listener.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds the settled answer that invoke returns, so each expectation compares a whole answer at
// once: {"ok":true,"value":...} when the command resolved, {"ok":false,"error":...} when it was
// rejected.
json ok(const json& value) { return {{"ok", true}, {"value", value}}; }
json refused(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// Every test builds its own ProgramWindow. The window manager and both HTTP servers are made once
// for the whole suite and shared by all tests.
class ProgramCommands : public ::testing::Test {
 protected:
  // The window manager is started first, and its readiness is asserted before either server is
  // made. Windows only open in the tests, after this has run.
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/page", "<!doctype html><title>page</title><p>home</p>");
    server_->add_page("/second", "<!doctype html><title>second</title><p>second</p>");
    // A second loopback address gives a second origin. Its page is the one the capability test
    // loads, and there every command is refused.
    other_ = std::make_unique<test::TestHttpServer>("127.0.0.2");
    other_->add_page("/page", "<!doctype html><title>other</title><p>not covered</p>");
  }
  // Tears down in the reverse order of SetUpTestSuite.
  static void TearDownTestSuite() {
    other_.reset();
    server_.reset();
    window_manager_.reset();
  }

  // The main window (or a page-requested one) on /page, served by the program's handler.
  static std::unique_ptr<ProgramWindow> program_window(bool page_requested = false) {
    // Every window gets dispatch_command as its handler, plus the notification and opener plugins.
    // With page_requested set, the window is labelled as a popup ("olto-popup-1" in the home test)
    // instead of the main window.
    ProgramWindowOptions options;
    options.configured_url = server_->url("/page");
    options.page_requested = page_requested;
    options.command_handler = dispatch_command;
    options.plugins = {shell::plugin_notification_new(), shell::plugin_opener_new()};
    auto window = std::make_unique<ProgramWindow>(options);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(window->error(), "");
    return window;
  }

  // What the page's invoke settles with.
  static json invoke(ProgramWindow& window, const std::string& command, const json& args = json::object()) {
    // The command and args are written into the script with dump(), so they arrive as JSON
    // literals. For example, set_zoom with percent 125 runs invoke("set_zoom", {"percent":125}). A
    // rejection lands in the catch as {ok:false,error}. If the script itself fails, the result is
    // a null json, which equals neither ok() nor refused().
    auto result = run_in_page(window.view(), "try { return { ok: true, value: await window.__SHELL_INTERNALS__.invoke(" +
                                                 json(command).dump() + ", " + args.dump() +
                                                 ") }; } catch (e) { return { ok: false, error: e }; }");
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Sends a command whose effect may replace the page before its answer arrives.
  static void send(ProgramWindow& window, const std::string& command, const json& args) {
    // Sent from a later task, so that this script has answered before the page goes.
    auto sent = run_in_page(window.view(), "setTimeout(() => window.__SHELL_INTERNALS__.invoke(" +
                                               json(command).dump() + ", " + args.dump() + ")); return true;");
    // Only checks that the scheduling script ran. The command's own answer is never read.
    EXPECT_TRUE(sent.ok()) << sent.error();
  }

  // An empty string stands in for a view with no URI, so a comparison fails instead of building a
  // string from null.
  static std::string address(const ProgramWindow& window) {
    const char* uri = webkit_web_view_get_uri(window.view());
    return uri ? uri : "";
  }

  // All three conditions must hold before the readyState query is sent: the URL matches, nothing
  // is loading, and the document is complete. Returns whatever wait_until returns, so it is false
  // if the guard ran out first.
  static bool settled_on(ProgramWindow& window, const std::string& url) {
    return wait_until([&] {
      // A script sent into a document that is being replaced may never answer.
      if (address(window) != url || webkit_web_view_is_loading(window.view())) return false;
      auto state = run_in_page(window.view(), "return document.readyState;");
      return state.ok() && *state == json("complete");
    });
  }

  // value() takes the factor out of the Result. A fresh window reads 1.0, as the capability test
  // shows.
  static double zoom(const ProgramWindow& window) { return shell::webview_zoom(window.window()).value(); }

  // These are defined out of class below and filled in SetUpTestSuite. One set serves every test
  // in the suite.
  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<test::TestHttpServer> other_;
};

std::unique_ptr<test::WindowManager> ProgramCommands::window_manager_;
std::unique_ptr<test::TestHttpServer> ProgramCommands::server_;
std::unique_ptr<test::TestHttpServer> ProgramCommands::other_;

// The factor is percent divided by 100, held to the range [0.3, 2]. Worked cases: 10 gives 0.1,
// raised to 0.3; 125 gives 1.25; 500 gives 5, cut to 2.0.
TEST_F(ProgramCommands, SetZoomKeepsTheFactorBetween0_3And2) {
  auto window = program_window();
  struct Case {
    double percent, factor;
  } cases[] = {{10, 0.3}, {125, 1.25}, {500, 2.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(*window, "set_zoom", {{"percent", c.percent}}), ok(nullptr)) << c.percent;
    EXPECT_NEAR(zoom(*window), c.factor, 1e-9) << c.percent;
  }
  EXPECT_EQ(invoke(*window, "set_zoom"), refused("command set_zoom missing required key percent"));
  EXPECT_EQ(invoke(*window, "set_zoom", {{"percent", "50"}}),
            refused("invalid args `percent` for command `set_zoom`: invalid type: string \"50\", expected f64"));
  EXPECT_NEAR(zoom(*window), 2.0, 1e-9);
}

// Every call passes the arguments of all three commands, so each refusal can only come from the
// page's origin, never from a bad argument.
TEST_F(ProgramCommands, ACommandTheCapabilitiesRefuseNeverReachesTheHandler) {
  auto window = program_window();
  ASSERT_TRUE(window->load(other_->url("/page")));
  window->clear();
  for (const char* command : {"set_zoom", "set_dock_badge", "webview_navigate"}) {
    EXPECT_EQ(invoke(*window, command, {{"percent", 200}, {"count", 3}, {"action", "home"}}),
              refused(std::string("Command ") + command + " not allowed by ACL"));
  }
  // Nothing was recorded after clear(), so none of the refused commands reached dispatch_command.
  // The zoom and address below confirm nothing changed.
  EXPECT_TRUE(window->handled().empty());
  EXPECT_NEAR(zoom(*window), 1.0, 1e-9);
  EXPECT_EQ(address(*window), other_->url("/page"));
}

// Matching is exact. "Reload" and "HOME" differ only in case and are still refused, just like
// "refresh" and "". A missing action gives a different message.
TEST_F(ProgramCommands, NavigateKnowsFourLowerCaseActions) {
  auto window = program_window();
  for (const char* action : {"Reload", "HOME", "refresh", ""}) {
    EXPECT_EQ(invoke(*window, "webview_navigate", {{"action", action}}),
              refused(std::string("Unknown webview_navigate action '") + action +
                      "' (expected reload|back|forward|home)"));
  }
  EXPECT_EQ(invoke(*window, "webview_navigate"), refused("command webview_navigate missing required key action"));
  EXPECT_EQ(address(*window), server_->url("/page"));
}

// back with no history answers ok but changes nothing. The address stays, and window.marker is
// still 1, so the page was not even reloaded.
TEST_F(ProgramCommands, NavigateReloadsStepsThroughHistoryAndGoesHome) {
  auto window = program_window();
  // No history yet: back does nothing, not even a reload.
  ASSERT_EQ(run_in_page(window->view(), "window.marker = 1; return true;").value(), json(true));
  EXPECT_EQ(invoke(*window, "webview_navigate", {{"action", "back"}}), ok(nullptr));
  spin_for(0.5);
  EXPECT_EQ(address(*window), server_->url("/page"));
  EXPECT_EQ(run_in_page(window->view(), "return window.marker;").value(), json(1));

  // send, not invoke, because the reload replaces the document before an answer could come back.
  send(*window, "webview_navigate", {{"action", "reload"}});
  // The expression yields false while the document is incomplete. Once the reloaded document is
  // complete it yields undefined, which comes back as null because the new page never set
  // window.marker. So is_null means "complete and reloaded".
  ASSERT_TRUE(wait_until([&] {
    if (webkit_web_view_is_loading(window->view())) return false;
    auto marker = run_in_page(window->view(), "return document.readyState === 'complete' && window.marker;");
    return marker.ok() && marker->is_null();
  }));

  // Loading /second first gives the history /page then /second, for back, forward and home to move
  // through.
  ASSERT_TRUE(window->load(server_->url("/second")));
  send(*window, "webview_navigate", {{"action", "back"}});
  EXPECT_TRUE(settled_on(*window, server_->url("/page")));
  send(*window, "webview_navigate", {{"action", "forward"}});
  EXPECT_TRUE(settled_on(*window, server_->url("/second")));
  send(*window, "webview_navigate", {{"action", "home"}});
  EXPECT_TRUE(settled_on(*window, server_->url("/page")));
}

// In a page-requested window, home answers ok but stays on /second.
TEST_F(ProgramCommands, HomeInAPageRequestedWindowDoesNothing) {
  auto popup = program_window(true);
  ASSERT_EQ(popup->window().label(), "olto-popup-1");
  ASSERT_TRUE(popup->load(server_->url("/second")));
  EXPECT_EQ(invoke(*popup, "webview_navigate", {{"action", "home"}}), ok(nullptr));
  spin_for(0.5);
  EXPECT_EQ(address(*popup), server_->url("/second"));
}

// The record is edited in the shared state after the window is built. home reads it at command
// time, so the new url_type and url apply at once.
TEST_F(ProgramCommands, HomeFollowsTheConfiguredKindOfAddress) {
  auto window = program_window();
  auto shared = shell::app_state_try_get<MultiWindowState>(window->app());
  ASSERT_TRUE(shared);
  // A reference into the app's state, not a copy, so the assignments below reach the handler.
  WindowConfig& record = shared->olto_config.windows.front();

  // A packaged page sits on the shell's own origin.
  record.url_type = "local";
  record.url = "index.html";
  send(*window, "webview_navigate", {{"action", "home"}});
  EXPECT_TRUE(wait_until([&] { return address(*window) == "olto://localhost/index.html"; }));

  // An address the native side cannot use: the page goes to its own configured address.
  struct Case {
    const char* url_type;
    const char* url;
  } fallbacks[] = {{"web", "not an address"}, {"web", "http://[bad"}, {"desktop", "https://example.com/"}};
  // Each case starts on /second, so arriving on /page shows that home fell back to the window's
  // configured address. This covers two unparsable web addresses and one "desktop" record.
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(window->load(server_->url("/second")));
    record.url_type = c.url_type;
    record.url = c.url;
    send(*window, "webview_navigate", {{"action", "home"}});
    EXPECT_TRUE(settled_on(*window, server_->url("/page")));
  }
}

// Each channel must be an integer from 0 to 255. The refusal names the first bad or missing
// channel in red, green, blue order: green in the case {red 1, green -1}, blue when only blue is
// null.
TEST_F(ProgramCommands, TitleBarColorOnlyChecksItsThreeChannels) {
  auto window = program_window();
  struct Case {
    json args;
    json answer;
  } cases[] = {
      {{{"red", 0}, {"green", 128}, {"blue", 255}}, ok(nullptr)},
      {{{"red", 256}, {"green", 0}, {"blue", 0}},
       refused("invalid args `red` for command `set_title_bar_color`: invalid value: integer `256`, expected u8")},
      {{{"red", 1}, {"green", -1}, {"blue", 0}},
       refused("invalid args `green` for command `set_title_bar_color`: invalid value: integer `-1`, expected u8")},
      {{{"red", 1.5}, {"green", 0}, {"blue", 0}},
       refused("invalid args `red` for command `set_title_bar_color`: invalid type: floating point `1.5`, "
               "expected u8")},
      {{{"red", 1}, {"blue", 0}}, refused("command set_title_bar_color missing required key green")},
      {{{"red", 1}, {"green", 2}, {"blue", nullptr}},
       refused("invalid args `blue` for command `set_title_bar_color`: invalid type: null, expected u8")},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(*window, "set_title_bar_color", c.args), c.answer) << c.args;
}

TEST_F(ProgramCommands, RevealShowsTheLastFinishedDownload) {
  auto file_manager = DbusMock::service("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1");
  ASSERT_TRUE(file_manager);
  file_manager->add_method("org.freedesktop.FileManager1", "ShowItems", "ass", "", "");
  auto window = program_window();
  EXPECT_EQ(invoke(*window, "reveal_download"), refused("No finished download to show"));

  fs::path folder = fs::path(g_get_home_dir()) / "Downloads";
  fs::create_directories(folder);
  fs::path file = folder / "report.pdf";
  // The temporary ofstream writes and closes at the end of the statement, so the file exists
  // before reveal is invoked.
  std::ofstream(file) << "pdf";
  auto last = shell::app_state_try_get<LastDownload>(window->app());
  ASSERT_TRUE(last);
  {
    // path is written under the mutex that LastDownload carries beside it.
    std::lock_guard lock(last->mutex);
    last->path = file;
  }
  EXPECT_EQ(invoke(*window, "reveal_download"), ok(nullptr));
  auto calls = file_manager->calls("ShowItems");
  ASSERT_EQ(calls.size(), 1u);
  gchar* printed = g_variant_print(calls[0].get(), FALSE);
  EXPECT_NE(std::string(printed).find("file://" + file.string()), std::string::npos) << printed;
  g_free(printed);

  fs::remove(file);
  // After the file is removed, reveal is refused. The count of one call shows that no second
  // ShowItems was sent.
  EXPECT_EQ(invoke(*window, "reveal_download"), refused("File not found: " + file.string()));
  EXPECT_EQ(file_manager->calls("ShowItems").size(), 1u);
}

// params may be an object, or an array holding the fields in order. An array takes at most five
// elements, and an unknown object key such as "tag" is accepted. The id is then checked for length
// (1 to 64) and characters (alphanumeric, '-' or '_').
TEST_F(ProgramCommands, NotificationsReachTheDesktopWithTheirTexts) {
  auto daemon = DbusMock::from_template("notification_daemon", "org.freedesktop.Notifications",
                                        "/org/freedesktop/Notifications");
  ASSERT_TRUE(daemon);
  auto window = program_window();
  // The answer for a shown notification: the field values the shown cases expect.
  const json shown = ok({{"nativeClick", false}, {"suppressed", false}});
  const std::string invalid = "invalid args `params` for command `send_notification`: ";
  struct Case {
    json params;
    json answer;
  } cases[] = {
      {{{"id", "olto-1-k3x9"}, {"title", "Ana"}, {"body", "Lunch at 1?"}, {"icon", "mail-unread"}, {"silent", true}},
       shown},
      {json::array({"olto-2-zz", "Ünïcode ✓", "", ""}), shown},
      {{{"id", "n3"}, {"title", "T"}, {"body", "B"}, {"icon", ""}, {"tag", "kept by the page"}}, shown},
      {json::array({"n4", "T", "B", "", false, "extra"}),
       refused(invalid + "invalid length 6, expected fewer elements in array")},
      {{{"id", "n5"}, {"title", "T"}, {"icon", ""}}, refused(invalid + "missing field `body`")},
      {{{"id", "n6"}, {"title", "T"}, {"body", "B"}, {"icon", ""}, {"silent", "yes"}},
       refused(invalid + "invalid type: string \"yes\", expected a boolean")},
      {{{"id", ""}, {"title", "T"}, {"body", "B"}, {"icon", ""}}, refused("Notification id must be 1-64 characters")},
      {{{"id", "a b"}, {"title", "T"}, {"body", "B"}, {"icon", ""}},
       refused("Notification id must be alphanumeric, '-' or '_'")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(*window, "send_notification", {{"params", c.params}}), c.answer) << c.params;
  }
  EXPECT_EQ(invoke(*window, "send_notification"), refused("command send_notification missing required key params"));

  // Only the three accepted cases reach the daemon, in order. In the freedesktop Notify call,
  // arguments 2, 3 and 4 are the icon, summary and body.
  auto calls = daemon->calls("Notify");
  ASSERT_EQ(calls.size(), 3u);
  struct Sent {
    std::string icon, title, body;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;
  for (const auto& call : calls) {
    sent.push_back(
        {call_text_argument(call.get(), 2), call_text_argument(call.get(), 3), call_text_argument(call.get(), 4)});
  }
  EXPECT_EQ(sent, (std::vector<Sent>{{"mail-unread", "Ana", "Lunch at 1?"}, {"", "Ünïcode ✓", ""}, {"", "T", "B"}}));

  // Closing only checks the id: nothing is withdrawn from the desktop.
  EXPECT_EQ(invoke(*window, "close_notification", {{"id", "olto-1-k3x9"}}), ok(nullptr));
  EXPECT_EQ(invoke(*window, "close_notification", {{"id", std::string(65, 'a')}}),
            refused("Notification id must be 1-64 characters"));
  EXPECT_EQ(invoke(*window, "close_notification", {{"id", 5}}),
            refused("invalid args `id` for command `close_notification`: invalid type: integer `5`, expected a "
                    "string"));
  EXPECT_TRUE(daemon->calls("CloseNotification").empty());
  EXPECT_EQ(daemon->calls("Notify").size(), 3u);
}

// badge_counter is read after every step, so each step checks three things: the answer, the dock
// signal if any, and the counter.
TEST_F(ProgramCommands, BadgeCommandsPutTheirCountOnTheLauncher) {
  DockListener dock;
  ASSERT_TRUE(dock.connected());
  auto window = program_window();
  // What each command answers, what the dock then shows (nothing: no signal at all), and
  // the counter afterwards.
  struct Step {
    const char* command;
    json args;
    json answer;
    std::optional<std::string> badge;  // "count visible", e.g. "int64 7 true"
    // The value badge_counter must hold after this step.
    std::int64_t counter;
  };
  const std::string cleared = "int64 0 false";
  const json null = ok(nullptr);
  // Worked limits from the steps: an increment at 99999 stays at 99999. 100000, 0, negative,
  // missing and null counts all clear the badge and reset the counter to 0. Every label resets the
  // counter to 0. Labels are trimmed and read as signed numbers ("  7 " shows 7, "-3" shows -3),
  // and any other label clears. Sixteen CJK characters pass the length check, so length counts
  // characters, not bytes.
  const std::vector<Step> steps = {
      {"clear_dock_badge", json::object(), null, cleared, 0},
      {"increment_dock_badge", json::object(), null, "int64 1 true", 1},
      {"increment_dock_badge", json::object(), null, "int64 2 true", 2},
      {"set_dock_badge", {{"count", 42}}, null, "int64 42 true", 42},
      {"increment_dock_badge", json::object(), null, "int64 43 true", 43},
      {"set_dock_badge", {{"count", 99999}}, null, "int64 99999 true", 99999},
      {"increment_dock_badge", json::object(), null, "int64 99999 true", 99999},
      {"set_dock_badge", {{"count", 100000}}, null, cleared, 0},
      {"set_dock_badge", {{"count", 0}}, null, cleared, 0},
      {"set_dock_badge", {{"count", -4}}, null, cleared, 0},
      {"set_dock_badge", {{"count", 8}}, null, "int64 8 true", 8},
      {"set_dock_badge", json::object(), null, cleared, 0},
      {"set_dock_badge", {{"count", nullptr}}, null, cleared, 0},
      {"set_dock_badge", {{"count", "7"}},
       refused("invalid args `count` for command `set_dock_badge`: invalid type: string \"7\", expected i64"),
       std::nullopt, 0},
      {"set_dock_badge", {{"count", 2.5}},
       refused("invalid args `count` for command `set_dock_badge`: invalid type: floating point `2.5`, expected i64"),
       std::nullopt, 0},
      {"set_dock_badge", {{"count", 5}}, null, "int64 5 true", 5},
      {"set_dock_badge_label", {{"label", "  7 "}}, null, "int64 7 true", 0},
      {"set_dock_badge_label", {{"label", "•"}}, null, cleared, 0},
      {"set_dock_badge", {{"count", 5}}, null, "int64 5 true", 5},
      // Too long: refused, the badge stays, but the counter is already 0.
      {"set_dock_badge_label", {{"label", "seventeen chars!!"}},
       refused("Badge label must be 16 characters or fewer"), std::nullopt, 0},
      {"set_dock_badge_label", {{"label", "+5"}}, null, "int64 5 true", 0},
      {"set_dock_badge_label", {{"label", "-3"}}, null, "int64 -3 true", 0},
      {"set_dock_badge_label", {{"label", "一二三四五六七八九十一二三四五六"}}, null, cleared, 0},
      // A numeric label is not held to the counter's range.
      {"set_dock_badge_label", {{"label", "9999999999999999"}}, null, "int64 9999999999999999 true", 0},
      {"set_dock_badge_label", json::object(), null, cleared, 0},
      {"set_dock_badge_label", {{"label", "   "}}, null, cleared, 0},
  };
  // Refused steps send no signal, so only steps with a badge add an expected entry. The list is
  // then compared, in order, against everything the dock got.
  std::vector<std::string> expected_badges;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    EXPECT_EQ(invoke(*window, step.command, step.args), step.answer);
    EXPECT_EQ(badge_counter.load(), step.counter);
    if (step.badge) expected_badges.push_back(*step.badge);
  }
  ASSERT_TRUE(wait_until([&] { return dock.received.size() >= expected_badges.size(); })) << dock.received.size();
  // The extra spin lets any surplus signal arrive, so the equality below also catches signals
  // beyond the expected ones.
  spin_for(0.2);
  std::vector<std::string> badges;
  for (const auto& update : dock.received) {
    // Every update names the same application URI.
    EXPECT_EQ(update.app_uri, "application://olto-corvanta.desktop");
    badges.push_back(update_property(update, "count") + " " + update_property(update, "count-visible"));
  }
  EXPECT_EQ(badges, expected_badges);
}

// The popup's window stays; only the main window is destroyed. The wait until the app no longer
// lists it ensures that the commands below run without a main window.
TEST_F(ProgramCommands, WithoutTheMainWindowBadgeCommandsFailButStillCount) {
  DockListener dock;
  ASSERT_TRUE(dock.connected());
  auto popup = program_window(true);
  auto main = shell::app_get_webview_window(popup->app(), kMainWindowLabel);
  ASSERT_TRUE(main);
  gtk_widget_destroy(GTK_WIDGET(shell::window_gtk_window(*main).value()));
  ASSERT_TRUE(wait_until([&] { return !shell::app_get_webview_window(popup->app(), kMainWindowLabel); }));

  const json missing = refused("Main window not found");
  // The counter still changes while every answer is refused: set gives 3, increment gives 4, and a
  // label resets it to 0. The empty dock list shows no signal was sent.
  EXPECT_EQ(invoke(*popup, "set_dock_badge", {{"count", 3}}), missing);
  EXPECT_EQ(badge_counter.load(), 3);
  EXPECT_EQ(invoke(*popup, "increment_dock_badge"), missing);
  EXPECT_EQ(badge_counter.load(), 4);
  EXPECT_EQ(invoke(*popup, "set_dock_badge_label", {{"label", "9"}}), missing);
  EXPECT_EQ(badge_counter.load(), 0);
  EXPECT_EQ(invoke(*popup, "increment_dock_badge"), missing);
  EXPECT_EQ(invoke(*popup, "clear_dock_badge"), missing);
  EXPECT_EQ(badge_counter.load(), 0);
  spin_for(0.2);
  EXPECT_TRUE(dock.received.empty());
}

// Only the exact string "dark" gives Dark. "Dark", "Light" and "" give Light. Refused arguments
// leave the theme as the previous case set it, and every case must reach both the popup and the
// main window.
TEST_F(ProgramCommands, ThemeModeTurnsEveryWindowDarkOrLight) {
  auto popup = program_window(true);
  auto main = shell::app_get_webview_window(popup->app(), kMainWindowLabel);
  ASSERT_TRUE(main);
  // Polls until both windows report the theme. Returns false if the guard runs out first.
  auto every_window_is = [&](shell::Theme theme) {
    return wait_until([&] {
      return shell::window_theme(*main).value() == theme && shell::window_theme(popup->window()).value() == theme;
    });
  };
  struct Case {
    json args;
    json answer;
    shell::Theme theme;
  } cases[] = {
      {{{"mode", "dark"}}, ok(nullptr), shell::Theme::Dark},
      {{{"mode", "Light"}}, ok(nullptr), shell::Theme::Light},
      {{{"mode", "dark"}}, ok(nullptr), shell::Theme::Dark},
      {{{"mode", "Dark"}}, ok(nullptr), shell::Theme::Light},
      {{{"mode", "dark"}}, ok(nullptr), shell::Theme::Dark},
      {{{"mode", ""}}, ok(nullptr), shell::Theme::Light},
      {{{"mode", "dark"}}, ok(nullptr), shell::Theme::Dark},
      // A bad argument changes nothing.
      {json::object(), refused("command update_theme_mode missing required key mode"), shell::Theme::Dark},
      {{{"mode", false}},
       refused("invalid args `mode` for command `update_theme_mode`: invalid type: boolean `false`, expected a "
               "string"),
       shell::Theme::Dark},
      {{{"mode", "light"}}, ok(nullptr), shell::Theme::Light},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(invoke(*popup, "update_theme_mode", c.args), c.answer);
    EXPECT_TRUE(every_window_is(c.theme));
  }
}

}  // namespace
}  // namespace olto::test
