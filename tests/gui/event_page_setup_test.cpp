// The event script's shared helpers, its zoom rules and what its page set-up installs, in
// a real webview with the real command bridge.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Listeners at each stage of a key's way through the page, to see where it stops.
const char* kStagesPage = R"(<!doctype html><title>stages</title>
<body><input id="field">
<script>
window.stages = [];
const note = (stage) => (e) => window.stages.push(stage + ':' + e.key);
window.addEventListener('keydown', note('window-capture'), true);
document.addEventListener('keydown', note('document-capture'), true);
document.getElementById('field').addEventListener('keydown', note('field'));
document.addEventListener('keydown', note('document-bubble'));
window.addEventListener('keydown', note('window-bubble'));
</script></body>)";

class EventPageSetup : public ::testing::Test {
 protected:
  // Runs once for the whole suite: GTK is set up before any webview exists, and one loopback
  // server serves both pages to every test, so each test only builds its own window.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<PageServer>("127.0.0.1");
    server_->add("/page", "<!doctype html><title>page</title><p>page</p>");
    server_->add("/stages", kStagesPage);
  }
  // Drops the shared server after the last test so it is not left serving past the suite.
  static void TearDownTestSuite() { server_.reset(); }

  // Builds the window config that each test passes to ScriptWindow, pointing at the plain page.
  // Zoom defaults to 100; the load test also passes 120 and 0 to see which configured values send
  // a zoom command.
  static json config(int zoom = 100) {
    return {{"url", server_->url("/page")}, {"url_type", "web"}, {"zoom", zoom}, {"disabled_web_shortcuts", false}};
  }

  // Runs the body as a function in the page and returns its JSON result. A failed run is recorded
  // as a test failure and yields null JSON, so the caller's comparison fails instead of
  // dereferencing an error.
  static json page(ScriptWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Collects the percent argument of each set_zoom command, in the order received, ignoring every
  // other command, so a case can demand exactly one zoom.
  static std::vector<json> zoom_percents(const ScriptWindow& window) {
    std::vector<json> out;
    for (const auto& c : window.commands_named("set_zoom")) out.push_back(c.args["percent"]);
    return out;
  }

  // Shared by every test of the suite; it is created in SetUpTestSuite and reset in
  // TearDownTestSuite.
  static std::unique_ptr<PageServer> server_;
};

std::unique_ptr<PageServer> EventPageSetup::server_;

// hasImmersiveHeader must return true only for the boolean true; the string 'true', an empty
// object, null and no argument all give false.
TEST_F(EventPageSetup, SharedHelpersAreGlobalsOfThePage) {
  ScriptWindow window({config()});
  ASSERT_TRUE(window.load(server_->url("/page")));
  json result = page(window, R"(
    return {
      platformIsLinux: getDesktopPlatform().includes('Linux'),
      nonMac: isNonMacDesktop(),
      immersive: [hasImmersiveHeader({ hide_window_decorations: true }),
                  hasImmersiveHeader({ hide_window_decorations: 'true' }),
                  hasImmersiveHeader({}), hasImmersiveHeader(null), hasImmersiveHeader()],
      onWindow: ['getDesktopPlatform', 'isNonMacDesktop', 'hasImmersiveHeader', 'toggleNativeFullscreen',
                 'nativeNavigate', 'packagedHomeUrl', 'setZoom', 'zoomIn', 'zoomOut', 'setDefaultZoom']
                .every((name) => typeof window[name] === 'function'),
      tables: [typeof shortcuts, typeof windowShortcuts, typeof shiftShortcuts, typeof altShortcuts],
    };)");
  EXPECT_EQ(result, json({{"platformIsLinux", true},
                          {"nonMac", true},
                          {"immersive", {true, false, false, false, false}},
                          {"onWindow", true},
                          {"tables", {"object", "object", "object", "object"}}}));
}

TEST_F(EventPageSetup, TheHomeAddressOfLocalWindowsIsOnTheAssetOrigin) {
  struct Case {
    json config;
    json expected;
  };
  const std::vector<Case> cases = {
      {{{"url", "https://chat.example.org/app"}, {"url_type", "web"}}, "https://chat.example.org/app"},
      {{{"url", "index.html"}, {"url_type", "local"}}, "olto://localhost/index.html"},
      {{{"url", "https://chat.example.org/"}, {"url_type", "local"}}, "olto://localhost/https://chat.example.org/"},
  };
  ScriptWindow window({config()});
  ASSERT_TRUE(window.load(server_->url("/page")));
  // One loaded window serves every case, because each case swaps window.oltoConfig before calling
  // packagedHomeUrl.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    EXPECT_EQ(page(window, "window.oltoConfig = " + c.config.dump() + "; return packagedHomeUrl();"), c.expected);
  }
}

// Steps are 10 points and stay between 30 and 200, so 195% goes up to 200 and 35% goes down to 30.
// With nothing stored, or no leading number, the start is 100. The leading number of "125.5% of
// it" is kept, so zoomOut gives 115.5. setZoom with Infinity or undefined falls back to 100.
TEST_F(EventPageSetup, ZoomStepsStayWithinTheirLimits) {
  struct Case {
    std::optional<std::string> stored;
    std::string call;
    double sent;
    std::string stored_after;
  };
  const std::vector<Case> cases = {
      {"195%", "zoomIn()", 200, "200%"},
      {"200%", "zoomIn()", 200, "200%"},
      {"35%", "zoomOut()", 30, "30%"},
      {"30%", "zoomOut()", 30, "30%"},
      {std::nullopt, "zoomIn()", 110, "110%"},
      {std::nullopt, "zoomOut()", 90, "90%"},
      {"wide", "zoomIn()", 110, "110%"},          // no leading number counts as 100
      {"250%", "zoomIn()", 200, "200%"},          // written by the page itself
      {"125.5% of it", "zoomOut()", 115.5, "115.5%"},
      {"150%", "setZoom('100%')", 100, "100%"},
      {"150%", "setZoom(80)", 80, "80%"},
      {"150%", "setZoom('  75%')", 75, "75%"},
      {"150%", "setZoom('Infinity%')", 100, "100%"},
      {"150%", "setZoom(undefined)", 100, "100%"},
  };
  ScriptWindow window({config()});
  ASSERT_TRUE(window.load(server_->url("/page")));
  for (const auto& c : cases) {
    SCOPED_TRACE((c.stored ? *c.stored : std::string("nothing")) + " then " + c.call);
    // json dump turns the stored text into a quoted JavaScript string literal, so a value such as
    // "wide" is spliced into the script as a string.
    std::string store = c.stored ? "localStorage.setItem('htmlZoom', " + json(*c.stored).dump() + ");" : "";
    // Emptied before each case so zoom_percents sees only the command sent by this case's call.
    window.clear_commands();
    EXPECT_EQ(page(window, "localStorage.clear();" + store + c.call + "; return localStorage.getItem('htmlZoom');"),
              json(c.stored_after));
    // Commands reach the native side after the script returns, so the check waits for at least one
    // before comparing.
    ASSERT_TRUE(wait_until([&] { return !window.commands().empty(); }));
    EXPECT_EQ(zoom_percents(window), std::vector<json>{json(c.sent)});
  }
}

// On each load a stored zoom wins over the configured one. An unreadable stored value is sent and
// stored again as 100. A configured 100 or 0 with nothing stored sends no command and stores
// nothing.
TEST_F(EventPageSetup, EachLoadAppliesTheStoredOrElseTheConfiguredZoom) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<json> sent;
    json stored_after;
  };
  struct Window {
    int configured;
    std::vector<Case> cases;
  };
  const std::vector<Window> windows = {
      {120,
       {
           {std::nullopt, {120}, "120%"},
           {"150%", {150}, "150%"},  // once an origin stored its zoom, the configured one no longer applies
           {"large", {100}, "100%"},
           {"250%", {250}, "250%"},  // sent unchanged; the native side clamps it
       }},
      {100, {{std::nullopt, {}, nullptr}}},
      {0, {{std::nullopt, {}, nullptr}}},
  };
  for (const auto& w : windows) {
    ScriptWindow window({config(w.configured)});
    ASSERT_TRUE(window.load(server_->url("/page")));
    for (const auto& c : w.cases) {
      SCOPED_TRACE(std::to_string(w.configured) + " with " + (c.stored ? *c.stored : std::string("nothing")));
      std::string store = c.stored ? "localStorage.setItem('htmlZoom', " + json(*c.stored).dump() + ");" : "";
      // The stored value is written on the already loaded page and only read by the reload below,
      // which runs the page set-up again.
      ASSERT_TRUE(page(window, "localStorage.clear();" + store + "return true;").is_boolean());
      window.clear_commands();
      ASSERT_TRUE(window.load(server_->url("/page")));
      ASSERT_TRUE(window.press({}).ok());  // lets every command of the load arrive
      // For the configured 100 and 0 windows, sent is empty, so any set_zoom command here fails
      // the case.
      EXPECT_EQ(zoom_percents(window), c.sent);
      EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), c.stored_after);
    }
  }
}

// Init is spliced as text into the page script as the KeyboardEvent options. Stages lists the
// listener marks of kStagesPage in the order they must fire.
struct GuardCase {
  std::string name;
  std::string init;  // KeyboardEvent init
  std::vector<std::string> stages;
};

// With keyCode 229 the key is marked only by the two capture listeners and never reaches the
// field. A plain Enter with keyCode 13 passes all five stages.
std::vector<GuardCase> guard_cases() {
  return {
      {"Enter consumed by the input method", "{ key: 'Enter', keyCode: 229 }",
       {"window-capture:Enter", "document-capture:Enter"}},
      {"a key the input method is processing", "{ key: 'Process', keyCode: 229 }",
       {"window-capture:Process", "document-capture:Process"}},
      {"a plain Enter", "{ key: 'Enter', keyCode: 13 }",
       {"window-capture:Enter", "document-capture:Enter", "field:Enter", "document-bubble:Enter", "window-bubble:Enter"}},
  };
}

// Keys an input method consumed stop at the document, with their default untouched, whether
// or not the web shortcuts are on.
TEST_F(EventPageSetup, InputMethodKeysStopAtTheDocument) {
  // A new window is built for each setting, since disabled_web_shortcuts comes from the config the
  // window starts with.
  for (bool shortcuts_disabled : {false, true}) {
    json window_config = config();
    window_config["disabled_web_shortcuts"] = shortcuts_disabled;
    ScriptWindow window({window_config});
    ASSERT_TRUE(window.load(server_->url("/stages")));
    for (const auto& c : guard_cases()) {
      SCOPED_TRACE(c.name + (shortcuts_disabled ? ", shortcuts disabled" : ""));
      // The event is bubbling and cancelable, so its defaultPrevented shows whether any listener
      // on its way called preventDefault.
      json result = page(window, R"(
        window.stages = [];
        const event = new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, )" +
                                         c.init + R"());
        document.getElementById('field').dispatchEvent(event);
        return { stages: window.stages, prevented: event.defaultPrevented };)");
      EXPECT_EQ(result, json({{"stages", c.stages}, {"prevented", false}}));
    }
  }
}

// Storage refused: the default zoom fails with a console line, and the steps after it
// (here the input-method guard) are still installed.
TEST_F(EventPageSetup, ARefusedStorageDoesNotStopTheSetUp) {
  // Zoom 120 is configured so that the set-up reaches for the stored zoom on load; with 100 no
  // zoom would be applied.
  ScriptWindowOptions options;
  options.config = config(120);
  // The first script runs before the event script. It copies each console.log line into
  // window.consoleLines and makes every read of localStorage throw a SecurityError.
  options.main_frame_scripts = {
      "js:window.consoleLines = []; { const original = console.log;"
      "  console.log = (...args) => { window.consoleLines.push(args.map(String).join(' ')); original(...args); }; }"
      "Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('refused', 'SecurityError'); } });",
      "native_handle", "event"};
  ScriptWindow window(options);
  ASSERT_TRUE(window.load(server_->url("/stages")));
  // Exactly one line must be logged, carrying the DOMException's name and message.
  EXPECT_EQ(page(window, "return window.consoleLines;"),
            json({"[Olto] Failed to apply the default zoom: SecurityError: refused"}));
  // A key with keyCode 229 still stops after document capture, so the input-method guard was
  // installed after the zoom step failed.
  EXPECT_EQ(page(window, R"(
    window.stages = [];
    document.getElementById('field').dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Process', keyCode: 229, bubbles: true }));
    return window.stages;)"),
            json({"window-capture:Process", "document-capture:Process"}));
}

}  // namespace
}  // namespace olto::test
