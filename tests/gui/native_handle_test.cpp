// The native handle window.__OLTO_NATIVE__ and the shell alias __SHELL__ in a real webview
// with the real command bridge: what pages can call, what they cannot change, and where
// the two exist at all.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/program_window.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Packaged pages come from the shell's asset origin; here a stand-in scheme handler serves
// one page there.
void serve_asset_pages() {
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), "olto",
      [](WebKitURISchemeRequest* request, gpointer) {
        // Static storage keeps the bytes alive for the whole process, which is why the memory
        // stream below is given nullptr as its free function.
        static const char kPage[] = "<!doctype html><title>packaged</title><p>packaged page</p>";
        // The length is sizeof(kPage) - 1 so the array's trailing NUL is not served as part of the
        // page.
        GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof(kPage) - 1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, sizeof(kPage) - 1, "text/html");
        // This drops the handler's own reference to the stream once it has been passed to the
        // request.
        g_object_unref(stream);
      },
      nullptr, nullptr);
}

// Each frame reports what it finds to the top page.
const char* kFrameReport = R"(<!doctype html><script>
parent.postMessage({ origin: location.origin, handle: typeof window.__OLTO_NATIVE__,
                     config: typeof window.oltoConfig, alias: typeof window.__SHELL__ }, '*');
</script>)";

// The fixture shares two page servers across every test in the suite. The frames page therefore
// gets one same-origin iframe from the first server and one cross-origin iframe from the second.
class NativeHandle : public ::testing::Test {
 protected:
  // gtk_init has to run before any window is built. The scheme is registered once here rather than
  // per test.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    serve_asset_pages();
    // The two loopback addresses give two distinct origins on one machine.
    first_ = std::make_unique<PageServer>("127.0.0.1");
    second_ = std::make_unique<PageServer>("127.0.0.2");
    first_->add("/page", "<!doctype html><title>page</title><p>hello</p>");
    first_->add("/report", kFrameReport);
    second_->add("/report", kFrameReport);
    // Only the frames' reports: frames say they are there as well (the press targets).
    first_->add("/frames", "<!doctype html><script>window.reports = [];"
                           "addEventListener('message', (e) => { if (e.data.handle) window.reports.push(e.data); });</script>"
                           "<iframe src='/report'></iframe><iframe src='" +
                               second_->url("/report") + "'></iframe>");
  }
  // Resetting the pointers stops both servers once the last test of the suite has finished.
  static void TearDownTestSuite() {
    first_.reset();
    second_.reset();
  }

  // page_of records a non-fatal failure and returns a null json when the script fails. The test
  // keeps running, and its later comparison fails next to the script's error text.
  static json page(ScriptWindow& window, const std::string& body) { return page_of(window.view(), body); }
  static json page_of(WebKitWebView* view, const std::string& body) {
    auto result = run_in_page(view, body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // These are static so that each server, with its port and origin, outlives the individual tests.
  static std::unique_ptr<PageServer> first_;
  static std::unique_ptr<PageServer> second_;
};

std::unique_ptr<PageServer> NativeHandle::first_;
std::unique_ptr<PageServer> NativeHandle::second_;

// Each attempt runs inside its own try/catch. A throwing attempt and one that is silently ignored
// both count as refused, and the returned snapshot shows whether anything actually changed.
TEST_F(NativeHandle, IsFrozenAndCannotBeReplacedOrDeleted) {
  ScriptWindow window({});
  ASSERT_TRUE(window.load(first_->url("/page")));
  json result = page(window, R"(
    const handle = window.__OLTO_NATIVE__;
    const invoke = handle.core.invoke;
    const attempts = [
      () => { window.__OLTO_NATIVE__ = { fake: true }; },
      () => { delete window.__OLTO_NATIVE__; },
      () => { Object.defineProperty(window, '__OLTO_NATIVE__', { value: {} }); },
      () => { handle.core = {}; },
      () => { delete handle.window; },
      () => { handle.core.invoke = () => 'fake'; },
      () => { handle.shell.open = () => 'fake'; },
      () => { handle.window.getCurrentWindow().close = () => 'fake'; },
      () => { handle.extra = 1; },
    ];
    for (const attempt of attempts) { try { attempt(); } catch (_) {} }
    const descriptor = Object.getOwnPropertyDescriptor(window, '__OLTO_NATIVE__');
    const current = handle.window.getCurrentWindow();
    return {
      same: window.__OLTO_NATIVE__ === handle && handle.core.invoke === invoke,
      writable: descriptor.writable, enumerable: descriptor.enumerable,
      configurable: descriptor.configurable,
      frozen: [handle, handle.core, handle.window, handle.shell, current].every(Object.isFrozen),
      members: Object.keys(handle),
      windowMethods: Object.keys(current).sort(),
      identical: handle.window.getCurrentWindow() === current,
      extra: 'extra' in handle,
    };)");
  // members is compared in order, core, window, shell, because Object.keys follows insertion
  // order. windowMethods is sorted in the page, so its order does not matter.
  EXPECT_EQ(result, json({{"same", true},
                          {"writable", false},
                          {"enumerable", false},
                          {"configurable", false},
                          {"frozen", true},
                          {"members", {"core", "window", "shell"}},
                          {"windowMethods",
                           {"close", "isFullscreen", "maximize", "minimize", "setFullscreen", "setResizable",
                            "startDragging", "theme", "toggleMaximize"}},
                          {"identical", true},
                          {"extra", false}}));
}

// The label olto-3 is set on the window, so each command should carry that label in its args.
TEST_F(NativeHandle, WindowCommandsCarryTheWindowLabelAndTheirValue) {
  ScriptWindowOptions options;
  options.label = "olto-3";
  ScriptWindow window(options);
  ASSERT_TRUE(window.load(first_->url("/page")));

  struct Case {
    std::string call;
    std::string command;
    json args;
  };
  // The cases with no argument, setFullscreen() and setResizable(), expect args with only the
  // label. A missing value is left out of the args rather than sent as null.
  const std::vector<Case> cases = {
      {"close()", "plugin:window|close", {{"label", "olto-3"}}},
      {"startDragging()", "plugin:window|start_dragging", {{"label", "olto-3"}}},
      {"isFullscreen()", "plugin:window|is_fullscreen", {{"label", "olto-3"}}},
      {"setFullscreen(true)", "plugin:window|set_fullscreen", {{"label", "olto-3"}, {"value", true}}},
      {"setFullscreen()", "plugin:window|set_fullscreen", {{"label", "olto-3"}}},
      {"setFullscreen(false)", "plugin:window|set_fullscreen", {{"label", "olto-3"}, {"value", false}}},
      {"toggleMaximize()", "plugin:window|toggle_maximize", {{"label", "olto-3"}}},
      {"maximize()", "plugin:window|maximize", {{"label", "olto-3"}}},
      {"minimize()", "plugin:window|minimize", {{"label", "olto-3"}}},
      {"setResizable(false)", "plugin:window|set_resizable", {{"label", "olto-3"}, {"value", false}}},
      {"setResizable()", "plugin:window|set_resizable", {{"label", "olto-3"}}},
      {"theme()", "plugin:window|theme", {{"label", "olto-3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Clearing before each call makes commands()[0] belong to this call alone. The size check then
    // proves that one call sends exactly one command.
    window.clear_commands();
    json answer = page(window, "return await window.__OLTO_NATIVE__.window.getCurrentWindow()." + c.call + ";");
    ASSERT_EQ(window.commands().size(), 1u);
    EXPECT_EQ(window.commands()[0].command, c.command);
    EXPECT_EQ(window.commands()[0].args, c.args);
  }

  // The shell's answer comes back unchanged (here: the fullscreen state it keeps).
  window.fullscreen = true;
  // The page's awaited result is whatever the window answers for is_fullscreen, here the
  // fullscreen flag set just above.
  EXPECT_EQ(page(window, "return await window.__OLTO_NATIVE__.window.getCurrentWindow().isFullscreen();"), json(true));
}

TEST_F(NativeHandle, InvokeAndOpenPassAnswersAndRefusalsThrough) {
  ScriptWindow window({});
  ASSERT_TRUE(window.load(first_->url("/page")));

  // Each call resolves to null when the window accepts it without a value.
  EXPECT_EQ(page(window, "return await window.__OLTO_NATIVE__.core.invoke('set_zoom', { percent: 110 });"), json(nullptr));
  EXPECT_EQ(page(window, "return await window.__OLTO_NATIVE__.shell.open('https://example.org/a', 'firefox');"),
            json(nullptr));
  EXPECT_EQ(page(window, "return await window.__OLTO_NATIVE__.shell.open('mailto:someone@example.org');"),
            json(nullptr));
  // The three calls are recorded in call order. The open call without a second argument has no
  // with key in its args.
  ASSERT_EQ(window.commands().size(), 3u);
  EXPECT_EQ(window.commands()[0].command, "set_zoom");
  EXPECT_EQ(window.commands()[0].args, json({{"percent", 110}}));
  EXPECT_EQ(window.commands()[1].command, "plugin:shell|open");
  EXPECT_EQ(window.commands()[1].args, json({{"path", "https://example.org/a"}, {"with", "firefox"}}));
  EXPECT_EQ(window.commands()[2].args, json({{"path", "mailto:someone@example.org"}}));

  // A refusal reaches the page as the shell's own text, not wrapped.
  window.refused_origins.insert(first_->origin());
  // Once the page's origin is listed as refused, the catch receives the refusal itself. Comparing
  // it to a plain json string shows that it is a string, not an Error.
  EXPECT_EQ(page(window, R"(
    try { await window.__OLTO_NATIVE__.core.invoke('quit_app'); return 'resolved'; }
    catch (e) { return e; })"),
            json("Command quit_app not allowed by ACL"));
}

TEST_F(NativeHandle, WithoutTheBridgeEveryCallRejectsWithoutThrowing) {
  ScriptWindowOptions options;
  options.bridge = false;
  ScriptWindow window(options);
  ASSERT_TRUE(window.load(first_->url("/page")));
  // A synchronous throw is kept apart from a rejected promise. For a rejection, the value is
  // tagged by whether it is an Error instance.
  json result = page(window, R"(
    const handle = window.__OLTO_NATIVE__;
    const calls = {
      invoke: () => handle.core.invoke('quit_app'),
      windowCommand: () => handle.window.getCurrentWindow().setFullscreen(true),
      open: () => handle.shell.open('https://example.org/'),
    };
    const out = { internals: typeof window.__SHELL_INTERNALS__ };
    for (const [name, call] of Object.entries(calls)) {
      let promise;
      try { promise = call(); } catch (e) { out[name] = 'threw ' + e; continue; }
      try { await promise; out[name] = 'resolved'; }
      catch (e) { out[name] = (e instanceof Error ? 'Error: ' : 'not an Error: ') + e.message; }
    }
    return out;)");
  // Without the bridge, __SHELL_INTERNALS__ does not exist, and all three calls return promises
  // that reject with the same Error message.
  EXPECT_EQ(result, json({{"internals", "undefined"},
                          {"invoke", "Error: [Olto] native bridge unavailable"},
                          {"windowCommand", "Error: [Olto] native bridge unavailable"},
                          {"open", "Error: [Olto] native bridge unavailable"}}));
}

TEST_F(NativeHandle, ASecondRunKeepsTheFirstHandle) {
  ScriptWindowOptions options;
  // native_handle runs twice, with page script before and between the runs. The first run's handle
  // is saved in firstHandle, and an error listener collects anything the second run throws.
  options.main_frame_scripts = {
      "js:window.scriptErrors = []; addEventListener('error', (e) => window.scriptErrors.push(e.message));",
      "native_handle", "js:window.firstHandle = window.__OLTO_NATIVE__;", "native_handle"};
  ScriptWindow window(options);
  ASSERT_TRUE(window.load(first_->url("/page")));
  // same true with an empty errors list means the second run neither replaced the handle nor
  // raised an error.
  EXPECT_EQ(page(window, "return { same: window.__OLTO_NATIVE__ === window.firstHandle, errors: window.scriptErrors };"),
            json({{"same", true}, {"errors", json::array()}}));
}

TEST_F(NativeHandle, SubframesGetNeitherTheHandleNorTheAlias) {
  ScriptWindowOptions options;
  options.main_frame_scripts = {"native_handle", "event", "shell_alias"};
  ScriptWindow window(options);
  ASSERT_TRUE(window.load(first_->url("/frames")));
  json reports;
  // The frames page keeps a message only when its handle field is truthy. Each report's handle is
  // a typeof string, never empty, so both frames' reports pass the filter. reports keeps the last
  // successful read, and the wait ends at exactly two reports.
  ASSERT_TRUE(wait_until([&] {
    auto value = run_in_page(window.view(), "return window.reports;");
    if (value.ok()) reports = *value;
    return reports.size() == 2;
  }));
  for (const auto& report : reports) {
    SCOPED_TRACE(report.dump());
    // The page configuration reaches every frame; the handle and the alias do not.
    EXPECT_EQ(report["config"], "object");
    EXPECT_EQ(report["handle"], "undefined");
    EXPECT_EQ(report["alias"], "undefined");
  }
  // The top page still has the handle, so its absence in the frames is specific to subframes.
  EXPECT_EQ(page(window, "return typeof window.__OLTO_NATIVE__;"), json("object"));
}

TEST_F(NativeHandle, TheShellAliasExistsOnlyForPackagedPagesOfLocalWindows) {
  struct Case {
    std::string name;
    std::vector<std::string> scripts;
    std::string url;
    std::string expected;  // what __SHELL__ is
  };
  const std::string loopback_by_name =
      "http://localhost:" + first_->origin().substr(first_->origin().rfind(':') + 1) + "/page";
  // The set before case expects shell_alias to leave an existing __SHELL__ alone. The web window
  // case omits shell_alias entirely.
  const std::vector<Case> cases = {
      {"local window, packaged page", {"native_handle", "event", "shell_alias"}, "olto://localhost/index.html",
       "the handle"},
      {"local window, remote page", {"native_handle", "event", "shell_alias"}, first_->url("/page"), "undefined"},
      {"local window, a local server by name", {"native_handle", "event", "shell_alias"}, loopback_by_name,
       "undefined"},
      {"local window, set before",
       {"native_handle", "event", "js:window.__SHELL__ = 'set before';", "shell_alias"},
       "olto://localhost/index.html",
       "set before"},
      {"web window, packaged page", {"native_handle", "event"}, "olto://localhost/index.html", "undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptWindowOptions options;
    options.main_frame_scripts = c.scripts;
    // Each case builds a fresh window, so scripts and globals from one case never reach the next.
    ScriptWindow window(options);
    ASSERT_TRUE(window.load(c.url));
    // The script reports 'the handle' only when __SHELL__ is the very same object as
    // __OLTO_NATIVE__. Otherwise it returns the value itself.
    EXPECT_EQ(page(window, R"(
      if (typeof window.__SHELL__ === 'undefined') return 'undefined';
      return window.__SHELL__ === window.__OLTO_NATIVE__ ? 'the handle' : window.__SHELL__;)"),
              json(c.expected));
  }
}

// The same in the program's own windows: the window builder adds the alias to local
// windows only, the shell serves the packaged pages, and a packaged page reaches the
// shell's commands through the alias.
TEST_F(NativeHandle, TheProgramsLocalWindowsAliasTheHandleOnPackagedPages) {
  ProgramWindowOptions local;
  local.configured_url = "index.html";
  local.configure = [](WindowConfig& w) { w.url_type = "local"; };
  ProgramWindow window(local);
  ASSERT_EQ(window.error(), "");
  EXPECT_EQ(page_of(window.view(), R"(
    return {
      address: location.href,
      alias: window.__SHELL__ === window.__OLTO_NATIVE__,
      fullscreen: await window.__SHELL__.window.getCurrentWindow().isFullscreen(),
    };)"),
            json({{"address", "olto://localhost/index.html"}, {"alias", true}, {"fullscreen", false}}));
  // After loading a remote page in the same local window, __SHELL__ is gone. The alias depends on
  // the page that is loaded, not on the window's kind.
  ASSERT_TRUE(window.load(first_->url("/page")));
  EXPECT_EQ(page_of(window.view(), "return typeof window.__SHELL__;"), json("undefined"));

  // A window built from a plain web address still gets the handle but never gets the alias.
  ProgramWindow web(first_->url("/page"));
  ASSERT_EQ(web.error(), "");
  EXPECT_EQ(page_of(web.view(), "return [typeof window.__SHELL__, typeof window.__OLTO_NATIVE__];"),
            json({"undefined", "object"}));
}

}  // namespace
}  // namespace olto::test
