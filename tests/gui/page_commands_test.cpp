// Page commands through real application windows: the capability check by window label
// and page origin, the application's command handler (sync and async), the shell's own
// window commands acting on the real GtkWindow (under a real window manager), and the
// shell's open command with a harmless stand-in for the desktop's default handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bridge/capability_store.h"
#include "shell/resources.h"
#include "shell/webview.h"
#include "shell/webview_builder.h"
#include "shell/window.h"
#include "support/recording_opener.h"
#include "support/page_eval.h"
#include "support/shell_fixture.h"
#include "support/window_manager.h"
#include "util/url.h"
#include "util/url_pattern.h"

namespace olto::test {
namespace {

using namespace olto::shell;
using nlohmann::json;
namespace fs = std::filesystem;

// The private desktop's home folder, used only for the safety check in SetUpTestSuite.
fs::path scratch_home() { return fs::path(g_get_home_dir()); }


// Lines of the record file, one per opened address. A missing record gives an empty list, which
// the tests read as "nothing opened".
std::vector<std::string> opened(const fs::path& record) {
  std::vector<std::string> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fixture builds an app with a recording command handler and a close handler. It grants the
// built-in permissions to server_'s origin only and serves one page on each of two servers with
// different hosts.
class PageCommandsTest : public ShellTest {
 protected:
  // The window manager and the recording opener are set up once for the whole suite and released
  // in TearDownTestSuite.
  static void SetUpTestSuite() {
    // Only ever inside the private desktop's temporary home.
    ASSERT_EQ(scratch_home().string().rfind("/tmp/", 0), 0u) << "not in a private test home";
    window_manager_ = new WindowManager();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    // Registers a recording handler for the four schemes. The returned path is the file that
    // opened() reads.
    opened_record_ = new fs::path(olto::test::install_recording_opener({"http", "https", "mailto", "tel"}));
  }
  static void TearDownTestSuite() {
    delete window_manager_;
    delete opened_record_;
  }

  void SetUp() override {
    ShellTest::SetUp();
    auto builder = app_builder_new();
    // The handler first records every command that reaches it, so handled_ shows which commands
    // passed the permission check. Returning true means the command was taken; false comes back to
    // the page as "Command … not found".
    app_builder_set_command_handler(builder, [this](const App& app, Invocation& invocation) {
      handled_.push_back(invocation.command);
      // The percent argument resolves to percent / 100, e.g. 125 gives 1.25. A missing or mistyped
      // argument rejects with the argument's own error text.
      if (invocation.command == "set_zoom") {
        auto percent = command_arg_f64(invocation, "percent");
        if (!percent) {
          command_reject(invocation, percent.error());
        } else {
          command_resolve(invocation, *percent / 100.0);
        }
        return true;
      }
      if (invocation.command == "update_theme_mode") {
        // The invocation is moved into the spawned task, which resolves later. For example, mode
        // "dark" gives "now dark", and a missing mode gives the lookup's error.
        command_spawn_async(app, std::move(invocation), [](Invocation& task) {
          auto mode = command_arg_string(task, "mode");
          command_resolve_async(task, mode ? Result<json>(json("now " + *mode)) : Result<json>(Error{mode.error()}));
        });
        return true;
      }
      return false;
    });
    app_builder_set_window_event_handler(builder, [this](const WebviewWindow& window, WindowEvent& event) {
      // Each close request is recorded by window label. It is cancelled only while
      // keep_windows_open_ is set.
      if (event.kind != WindowEventKind::CloseRequested) return;
      close_requests_.push_back(window.label());
      if (keep_windows_open_) window_prevent_close(event);
    });
    build_app(std::move(builder));

    // What start-up grants the configured web origin: the built-in permissions.
    auto text = embedded_text(kBuiltInCapabilityResource);
    ASSERT_TRUE(text.ok());
    auto granted = capability_parse(*text);
    ASSERT_TRUE(granted.ok());
    // A copy of the built-in capability under its own identifier, limited to the origin pattern of
    // server_. Pages from other_ therefore match no capability.
    granted->identifier = "olto-configured-origins";
    granted->local = false;
    auto pattern = url_origin_pattern(*url_parse(server_.origin() + "/"));
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    granted->remote_urls = {*pattern};
    auto added = app_add_capability(app(), *granted);
    ASSERT_TRUE(added.ok()) << added.error();

    server_.add_page("/page", "<!doctype html><title>page</title><p>covered</p>");
    other_.add_page("/page", "<!doctype html><title>other</title><p>not covered</p>");
  }

  // Fetches the window's WebKitWebView through the callback. The result is null if the lookup
  // fails.
  static WebKitWebView* view_of(const WebviewWindow& window) {
    WebKitWebView* view = nullptr;
    EXPECT_TRUE(webview_with_native(window, [&](WebKitWebView* native) { view = native; }).ok());
    return view;
  }

  // What the page's invoke settles with: {ok, value} or {ok: false, error}.
  static json invoke(const WebviewWindow& window, const std::string& command, const json& args = json::object()) {
    // json(command).dump() turns the command name into a quoted, escaped JavaScript string. The
    // try/catch turns a rejected promise into {ok: false, error}, so answers compare directly with
    // value() and error().
    auto result = test::run_in_page(view_of(window),
                              "try { return { ok: true, value: await window.__SHELL_INTERNALS__.invoke(" +
                                  json(command).dump() + ", " + args.dump() +
                                  ") }; } catch (e) { return { ok: false, error: e }; }");
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }
  static json value(const json& v) { return {{"ok", true}, {"value", v}}; }
  static json error(const std::string& e) { return {{"ok", false}, {"error", e}}; }

  GtkWindow* gtk_of(const WebviewWindow& window) {
    auto native = window_gtk_window(window);
    EXPECT_TRUE(native.ok());
    // Gives null when the window has no GTK window.
    return native.ok() ? *native : nullptr;
  }
  GdkWindowState state_of(const WebviewWindow& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(window)));
    // Before the widget is realised there is no GdkWindow, and the state reads as no flags at all.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  }

  static WindowManager* window_manager_;
  static fs::path* opened_record_;
  // A server on a different loopback host, so its pages have an origin that the granted capability
  // does not cover.
  TestHttpServer other_{"127.0.0.2"};
  std::vector<std::string> handled_;
  std::vector<std::string> close_requests_;
  // Read by the close-request handler at the moment each close is requested.
  bool keep_windows_open_ = false;
};

WindowManager* PageCommandsTest::window_manager_ = nullptr;
fs::path* PageCommandsTest::opened_record_ = nullptr;

TEST_F(PageCommandsTest, APermittedPageRunsCommandsAndGetsTheirAnswers) {
  auto window = open_window(window_builder("olto", server_.url("/page")));

  // The async command settles through the same page promise as the sync one.
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", 125}}), value(1.25));
  EXPECT_EQ(invoke(window, "update_theme_mode", {{"mode", "dark"}}), value("now dark"));
  // A granted command with a bad or missing argument still reaches the handler and is recorded,
  // but it rejects with the argument error.
  EXPECT_EQ(invoke(window, "update_theme_mode"), error("command update_theme_mode missing required key mode"));
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", "big"}}),
            error("invalid args `percent` for command `set_zoom`: invalid type: string \"big\", expected f64"));
  // Granted, but nobody serves them.
  EXPECT_EQ(invoke(window, "reveal_download"), error("Command reveal_download not found"));
  EXPECT_EQ(invoke(window, "plugin:notification|notify"), error("Command plugin:notification|notify not found"));
  // Served by nobody and granted by nobody: the permission check comes first.
  EXPECT_EQ(invoke(window, "frobnicate"), error("Command frobnicate not allowed by ACL"));
  EXPECT_EQ(invoke(window, "plugin:shell|execute", {{"program", "sh"}}),
            error("Command plugin:shell|execute not allowed by ACL"));

  // Only the six granted commands reached the handler, in call order. The two refused commands
  // never appear.
  EXPECT_EQ(handled_, (std::vector<std::string>{"set_zoom", "update_theme_mode", "update_theme_mode", "set_zoom",
                                                "reveal_download", "plugin:notification|notify"}));
}

// Two refusals are tried: the known label on an uncovered origin, and an unknown label on the
// covered origin.
TEST_F(PageCommandsTest, PagesOfUncoveredOriginsAndUnnamedWindowsAreRefusedEveryCommand) {
  auto uncovered = open_window(window_builder("olto", other_.url("/page")));
  auto stranger = open_window(window_builder("stranger", server_.url("/page")));
  for (const auto& window : {uncovered, stranger}) {
    SCOPED_TRACE(window.label());
    for (const char* command : {"set_zoom", "quit_app", "plugin:window|close", "plugin:shell|open",
                                "plugin:window|maximize", "reveal_download"}) {
      // The arguments are supplied so that a refusal cannot come from a missing key.
      EXPECT_EQ(invoke(window, command, {{"percent", 100}, {"path", "https://example.com/x"}}),
                error(std::string("Command ") + command + " not allowed by ACL"));
    }
  }
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(close_requests_.empty());
  // Beyond the error texts, nothing happened: no handler call, no close request, no maximise and
  // no opened address.
  EXPECT_FALSE(window_is_maximized(uncovered).value());
  EXPECT_TRUE(opened(*opened_record_).empty());
}

TEST_F(PageCommandsTest, APageThatNavigatedToAnUncoveredOriginIsRefused) {
  auto window = open_window(window_builder("olto", server_.url("/page")));
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", 50}}), value(0.5));

  // After navigating, the check follows the page's current origin, not the origin the window
  // opened with.
  ASSERT_TRUE(test::load_and_wait(view_of(window), other_.url("/page")));
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", 50}}), error("Command set_zoom not allowed by ACL"));

  ASSERT_TRUE(test::load_and_wait(view_of(window), server_.url("/page")));
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", 50}}), value(0.5));
  EXPECT_EQ(handled_, (std::vector<std::string>{"set_zoom", "set_zoom"}));
}

TEST_F(PageCommandsTest, AFrameOfACoveredOriginGainsNothingInsideAnotherPage) {
  // The frame reports whether the internals object exists in it and whether posting to the raw
  // message handler throws. It sends that report to the host page.
  server_.add_page("/frame", R"(<!doctype html><script>
    const report = { internals: typeof window.__SHELL_INTERNALS__ };
    try { window.webkit.messageHandlers.oltoShellBridge.postMessage('{}'); report.raw = 'posted'; }
    catch (e) { report.raw = 'unreachable'; }
    parent.postMessage(report, '*');
  </script>)");
  other_.add_page("/host", "<!doctype html><script>window.reports = [];"
                           "addEventListener('message', (e) => window.reports.push(e.data));</script>"
                           "<iframe src='" + server_.url("/frame") + "'></iframe>");
  auto window = open_window(window_builder("olto", other_.url("/host")));
  json reports;
  ASSERT_TRUE(pump_until([&] {
    auto got = eval_json(window, "JSON.stringify(window.reports)");
    // eval_json returns the result as JSON text, and here that text is a JSON string holding the
    // stringified array, so it is parsed twice.
    if (got) reports = json::parse(json::parse(*got).get<std::string>());
    return reports.size() == 1;
  }));
  // The covered frame saw no internals object and could not post to the bridge.
  EXPECT_EQ(reports[0], json({{"internals", "undefined"}, {"raw", "unreachable"}}));
  // The uncovered host page is refused as well.
  EXPECT_EQ(invoke(window, "set_zoom", {{"percent", 100}}), error("Command set_zoom not allowed by ACL"));
  EXPECT_TRUE(handled_.empty());
}

TEST_F(PageCommandsTest, APageRequestedWindowHasItsOwnLabelAndRights) {
  server_.add_page("/popup", "<!doctype html><title>popup</title><p>popup</p>");
  auto builder = window_builder("olto", server_.url("/page"));
  webview_builder_set_new_window_handler(builder, [this](const WebviewWindow&, const std::string& url,
                                                         PopupFeatures features) {
    auto popup = webview_window_builder_new(app(), "olto-popup-1", WebviewUrl::external(url));
    webview_window_builder_features(popup, std::move(features));
    auto made = webview_window_builder_build(std::move(popup));
    // If building the popup fails, the new-window request is denied.
    return made ? NewWindowResponse::create(*made) : NewWindowResponse::deny();
  });
  auto opener = open_window(std::move(builder));
  // The trailing "true" gives eval_json a serialisable result, since window.open returns a window
  // object.
  ASSERT_TRUE(eval_json(opener, "window.open('/popup', '_blank', 'width=400,height=300'); true").ok());

  std::optional<WebviewWindow> popup;
  ASSERT_TRUE(pump_until([&] {
    popup = app_get_webview_window(app(), "olto-popup-1");
    if (!popup) return false;
    auto ready = eval_json(*popup, "location.pathname === '/popup' && document.readyState === 'complete'");
    // eval_json yields JSON text, so a true result arrives as the string "true".
    return ready && *ready == "true";
  }));
  EXPECT_EQ(invoke(*popup, "set_zoom", {{"percent", 200}}), value(2.0));
  // A window command without a label acts on the popup's own window, not its opener's.
  EXPECT_EQ(invoke(*popup, "plugin:window|set_resizable", {{"value", false}}), value(nullptr));
  EXPECT_FALSE(gtk_window_get_resizable(gtk_of(*popup)));
  EXPECT_TRUE(gtk_window_get_resizable(gtk_of(opener)));
  auto label = test::run_in_page(view_of(*popup), "return window.__SHELL_INTERNALS__.metadata.currentWindow.label;");
  ASSERT_TRUE(label.ok());
  EXPECT_EQ(*label, "olto-popup-1");
  EXPECT_EQ(invoke(opener, "set_zoom", {{"percent", 100}}), value(1.0));

  // The engine lets the popup's page speak through its opener's channel; that channel stays
  // when the opener closes.
  gtk_widget_destroy(GTK_WIDGET(gtk_of(opener)));
  ASSERT_TRUE(pump_until([&] { return !app_get_webview_window(app(), "olto").has_value(); }));
  // The popup keeps its rights both after its opener is gone and after it navigates again.
  EXPECT_EQ(invoke(*popup, "set_zoom", {{"percent", 150}}), value(1.5));
  ASSERT_TRUE(test::load_and_wait(view_of(*popup), server_.url("/page")));
  EXPECT_EQ(invoke(*popup, "set_zoom", {{"percent", 50}}), value(0.5));
}

TEST_F(PageCommandsTest, WindowCommandsActOnTheRealWindow) {
  // A window manager is running, so state changes arrive asynchronously. Each command is followed
  // by a wait on the GTK or GDK state.
  auto window = open_window(window_builder("olto", server_.url("/page")));
  auto other = open_window(window_builder("olto-1", server_.url("/page")));
  GtkWindow* gtk = gtk_of(window);

  EXPECT_EQ(invoke(window, "plugin:window|maximize", {{"label", "olto"}}), value(nullptr));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_maximized(gtk); }));
  EXPECT_EQ(invoke(window, "plugin:window|toggle_maximize", {{"label", "olto"}}), value(nullptr));
  EXPECT_TRUE(pump_until([&] { return !gtk_window_is_maximized(gtk); }));

  EXPECT_EQ(invoke(window, "plugin:window|set_fullscreen", {{"label", "olto"}, {"value", true}}), value(nullptr));
  EXPECT_TRUE(pump_until([&] { return (state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }));
  EXPECT_EQ(invoke(window, "plugin:window|is_fullscreen", {{"label", "olto"}}), value(true));
  EXPECT_EQ(invoke(window, "plugin:window|set_fullscreen", {{"label", "olto"}, {"value", false}}), value(nullptr));
  EXPECT_TRUE(pump_until([&] { return (state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) == 0; }));
  // Without a label, the command acts on the calling window.
  EXPECT_EQ(invoke(window, "plugin:window|is_fullscreen"), value(false));

  EXPECT_EQ(invoke(window, "plugin:window|set_resizable", {{"value", false}}), value(nullptr));
  EXPECT_FALSE(gtk_window_get_resizable(gtk));
  EXPECT_EQ(invoke(window, "plugin:window|set_resizable", {{"value", true}}), value(nullptr));
  EXPECT_TRUE(gtk_window_get_resizable(gtk));

  json theme = invoke(window, "plugin:window|theme");
  EXPECT_TRUE(theme == value("light") || theme == value("dark")) << theme;
  // start_dragging resolves with null even though no pointer button is held.
  EXPECT_EQ(invoke(window, "plugin:window|start_dragging"), value(nullptr));

  // `label` picks another window; the caller stays as it is.
  EXPECT_EQ(invoke(window, "plugin:window|minimize", {{"label", "olto-1"}}), value(nullptr));
  EXPECT_TRUE(pump_until([&] { return (state_of(other) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
  EXPECT_EQ(state_of(window) & GDK_WINDOW_STATE_ICONIFIED, 0);

  // A label naming no open window rejects with that label in the text.
  EXPECT_EQ(invoke(window, "plugin:window|maximize", {{"label", "olto-9"}}), error("window 'olto-9' not found"));
  // The argument errors use the same wording as the application's own commands.
  EXPECT_EQ(invoke(window, "plugin:window|set_fullscreen"),
            error("command plugin:window|set_fullscreen missing required key value"));
  EXPECT_EQ(invoke(window, "plugin:window|set_resizable", {{"value", "no"}}),
            error("invalid args `value` for command `plugin:window|set_resizable`: invalid type: string \"no\", "
                  "expected a boolean"));
  // Window words the shell does not offer reach nobody.
  EXPECT_EQ(invoke(window, "plugin:window|set_title", {{"title", "x"}}),
            error("Command plugin:window|set_title not allowed by ACL"));
}

TEST_F(PageCommandsTest, CloseRaisesTheOrdinaryCancellableCloseRequest) {
  auto window = open_window(window_builder("olto", server_.url("/page")));
  // The close call is not awaited, so the script returns true at once, before any close happens.
  const std::string close = "window.__SHELL_INTERNALS__.invoke('plugin:window|close', {}); return true;";

  keep_windows_open_ = true;
  ASSERT_TRUE(test::run_in_page(view_of(window), close).ok());
  ASSERT_TRUE(pump_until([&] { return close_requests_.size() == 1; }));
  // The extra wait gives a delayed close time to show before the window is checked.
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(window.is_open());

  keep_windows_open_ = false;
  // The window may close before the script's answer is back: the answer is not waited for.
  webkit_web_view_evaluate_javascript(view_of(window), "window.__SHELL_INTERNALS__.invoke('plugin:window|close', {});",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(pump_until([&] { return !app_get_webview_window(app(), "olto").has_value(); }));
  // Both attempts raised the close event: the first was cancelled and the second closed the
  // window.
  EXPECT_EQ(close_requests_, (std::vector<std::string>{"olto", "olto"}));
}

// Whoever waits for the answer of a script that closes its own window stops waiting when
// the window goes, and leaves no stray signal disconnect behind on the destroyed webview.
TEST_F(PageCommandsTest, WaitingOnAScriptThatClosesItsOwnWindowEndsWithTheWindow) {
  auto window = open_window(window_builder("olto", server_.url("/page")));
  std::vector<std::string> warnings;
  // Collects GLib-GObject warnings and criticals raised during the call through the user-data
  // pointer, such as a signal disconnect on a destroyed object.
  guint catcher = g_log_set_handler(
      "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer seen) {
        static_cast<std::vector<std::string>*>(seen)->push_back(message);
      },
      &warnings);
  auto answer = test::run_in_page(
      view_of(window), "window.__SHELL_INTERNALS__.invoke('plugin:window|close', {}); await new Promise(() => {});");
  // The log handler is removed before the checks.
  g_log_remove_handler("GLib-GObject", catcher);
  EXPECT_FALSE(answer.ok());
  EXPECT_FALSE(app_get_webview_window(app(), "olto").has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST_F(PageCommandsTest, ShellOpenRefusesAddressesOutsideWebMailAndTelephone) {
  auto window = open_window(window_builder("olto", server_.url("/page")));
  // Each address must be refused with the same text, whatever its scheme, shape or embedded
  // characters.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/file", "https://",
                              "https://a", "mailto:", "mailto:?", "tel:+", "tel:+x1", "smb://server/share", "/usr/bin/xterm",
                              "https:/example.com", " https://example.com", "data:text/html,hi",
                              // a control character anywhere, where the desktop's handler may
                              // read a second address or an option after it
                              "tel:+12\nfile:///etc/passwd", "mailto:a@x\n--compose=y", "http://a/\r\nX: y",
                              "https://example.com/\ta", "https://example.com/\x01", "https://example.com/\x7f",
                              "https://example.com/\x1b[2J"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}}),
              error(std::string("Not allowed to open '") + address +
                    "': only web, mail and telephone addresses are opened"));
  }
  // Naming a program through "with" is refused even for an allowed address.
  EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", "https://example.com/"}, {"with", "xterm"}}),
            error("Opening with a named program is not allowed"));
  EXPECT_EQ(invoke(window, "plugin:shell|open"), error("command plugin:shell|open missing required key path"));
  // A frame's link names the frame by the number the page gave it; no press landed in any.
  const std::string address = "https://example.com/";
  // The frame number must be an integer above 0. A string, a fractional number, 0 and -1 are each
  // rejected as argument errors.
  EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}, {"frame", "1"}}),
            error("invalid args `frame` for command `plugin:shell|open`: invalid type: string \"1\", expected i64"));
  EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}, {"frame", 1.5}}),
            error("invalid args `frame` for command `plugin:shell|open`: invalid type: floating point `1.5`, expected i64"));
  for (int frame : {0, -1}) {
    EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}, {"frame", frame}}),
              error("invalid args `frame` for command `plugin:shell|open`: invalid value: " + std::to_string(frame) +
                    ", expected a frame number above 0"));
  }
  // A valid frame number is still refused when no click or key press in that frame asked for the
  // open.
  EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}, {"frame", 1}}),
            error("Not opened '" + address + "': no click or key press in its frame asked for it"));
  // A late write by the handler would show up within this wait, before the record is checked as
  // empty.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(opened(*opened_record_).empty());
}

TEST_F(PageCommandsTest, ShellOpenHandsAllowedAddressesToTheDefaultHandler) {
  auto window = open_window(window_builder("olto", server_.url("/page")));
  const std::vector<std::string> addresses = {"https://example.com/a?b=c#d", "mailto:someone@example.com",
                                              "tel:0123456789", "http://ünïcode.example/",
                                              "tel:+14155550100", "mailto:?to=someone@example.com"};
  for (const auto& address : addresses) {
    // An explicit null "with" is accepted like an absent one.
    EXPECT_EQ(invoke(window, "plugin:shell|open", {{"path", address}, {"with", nullptr}}), value(nullptr)) << address;
  }
  ASSERT_TRUE(pump_until([&] { return opened(*opened_record_).size() == addresses.size(); }));
  auto got = opened(*opened_record_);
  // Both lists are sorted before comparing, so the order in which the handler wrote them does not
  // matter.
  std::sort(got.begin(), got.end());
  auto want = addresses;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The record is removed so that later tests start with an empty list.
  fs::remove(*opened_record_);
}

TEST_F(PageCommandsTest, NewTabLinksToTheWebGoToTheDefaultHandler) {
  server_.add_page("/links", R"(<!doctype html><body>
    <a id="external" target="_blank" href="https://example.com/news">news</a>
    <a id="kept" target="_blank" href="https://example.com/kept">kept by the page</a>
    <a id="other-scheme" target="_blank" href="ftp://example.com/file">ftp</a>
    <script>
      document.getElementById('kept').addEventListener('click', (e) => e.stopPropagation());
      window.defaults = {};
      document.addEventListener('click', (e) => { setTimeout(() => { window.defaults[e.target.id] = e.defaultPrevented; }); }, true);
    </script></body>)");
  auto window = open_window(window_builder("olto", server_.url("/links")));
  ASSERT_TRUE(test::run_in_page(view_of(window), "for (const id of ['external', 'kept', 'other-scheme'])"
                                           "  document.getElementById(id).click();"
                                           "return true;")
                  .ok());
  ASSERT_TRUE(pump_until([&] { return !opened(*opened_record_).empty(); }));
  pump_for(std::chrono::milliseconds(300));
  // The test waits for the first write, then longer, to be sure only the plain https link was
  // opened and not the ftp one.
  EXPECT_EQ(opened(*opened_record_), (std::vector<std::string>{"https://example.com/news"}));
  auto prevented = test::run_in_page(view_of(window), "return window.defaults;");
  ASSERT_TRUE(prevented.ok());
  // The link the page left alone had its default prevented and was handed on. The one whose click
  // the page stopped was neither prevented nor opened.
  EXPECT_EQ((*prevented)["external"], true);
  EXPECT_EQ((*prevented)["kept"], false);
  fs::remove(*opened_record_);
}

}  // namespace
}  // namespace olto::test
