// Keyboard shortcuts, zoom and the page set-up of the event script, in a real webview with
// the real command bridge. Keys are pressed for real through the X server, so the page
// sees them as the user's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// A tall page with a text field. It keeps the keys it is told to keep (by preventing
// their default on keydown), and logs every keydown as the window's last bubble-phase
// listener sees it.
const char* kKeysPage = R"(<!doctype html><title>keys</title>
<body><input id="field"><div style="height: 5000px">tall</div><p id="end">end</p>
<script>
window.keptKeys = [];
window.keydowns = [];
document.addEventListener('keydown', (e) => {
  const chord = (e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + e.key;
  if (window.keptKeys.includes(chord)) e.preventDefault();
});
window.addEventListener('load', () => window.addEventListener('keydown', (e) => {
  window.keydowns.push({ key: e.key, repeat: e.repeat, prevented: e.defaultPrevented });
}));
</script></body>)";

struct Sent {
  std::string command;
  json args;
};

std::vector<Sent> sent(const ScriptWindow& window) {
  std::vector<Sent> out;
  for (const auto& c : window.commands()) out.push_back({c.command, c.args});
  return out;
}

bool operator==(const Sent& a, const Sent& b) { return a.command == b.command && a.args == b.args; }
std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.command << " " << s.args.dump(); }

class EventShortcuts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    first_ = std::make_unique<PageServer>("127.0.0.1");
    first_->add("/keys", kKeysPage);
    first_->add("/home", "<!doctype html><title>home</title><p>home</p>");
    shared_ = std::make_unique<ScriptWindow>(ScriptWindowOptions{base_config()});
  }
  static void TearDownTestSuite() {
    shared_.reset();
    first_.reset();
  }

  // Tests with the base configuration share one window and start on a fresh page with
  // nothing stored and the window out of fullscreen.
  ScriptWindow& fresh_window() {
    EXPECT_TRUE(shared_->load(first_->url("/keys")));
    EXPECT_EQ(page(*shared_, "localStorage.clear(); return true;"), json(true));
    shared_->clear_commands();
    shared_->fullscreen = false;
    return *shared_;
  }

  static json base_config() {
    return {{"url", first_->url("/home")},       {"url_type", "web"}, {"zoom", 100},
            {"disabled_web_shortcuts", false},   {"hide_window_decorations", false}};
  }

  static json page(ScriptWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Presses the keys, then waits for `expected` commands (some are sent only after the
  // answer to an earlier one).
  static std::vector<Sent> press(ScriptWindow& window, const std::vector<std::string>& keys,
                                 size_t expected = 0) {
    window.clear_commands();
    auto status = window.press(keys);
    EXPECT_TRUE(status.ok()) << status.error();
    wait_until([&] { return window.commands().size() >= expected; }, 10);
    return sent(window);
  }

  static std::unique_ptr<PageServer> first_;
  static std::unique_ptr<ScriptWindow> shared_;
};

std::unique_ptr<PageServer> EventShortcuts::first_;
std::unique_ptr<ScriptWindow> EventShortcuts::shared_;

const json kLabel = {{"label", "olto"}};

struct ShortcutCase {
  std::vector<std::string> keys;
  std::vector<Sent> commands;
};

std::vector<ShortcutCase> shortcut_cases() {
  auto navigate = [](const char* action) { return Sent{"webview_navigate", {{"action", action}}}; };
  auto zoom = [](double percent) { return Sent{"set_zoom", {{"percent", percent}}}; };
  return {
      {{"ctrl+r"}, {navigate("reload")}},
      {{"ctrl+bracketleft"}, {navigate("back")}},
      {{"ctrl+bracketright"}, {navigate("forward")}},
      {{"alt+Left"}, {navigate("back")}},
      {{"alt+Right"}, {navigate("forward")}},
      {{"ctrl+shift+h"}, {navigate("home")}},
      {{"ctrl+w"}, {{"plugin:window|close", kLabel}}},
      {{"ctrl+q"}, {{"quit_app", json::object()}}},
      {{"ctrl+minus"}, {zoom(90)}},
      {{"ctrl+equal"}, {zoom(110)}},
      {{"ctrl+shift+equal"}, {zoom(110)}},  // the key is "+"
      {{"ctrl+0"}, {zoom(100)}},
      {{"F11"}, {{"plugin:window|is_fullscreen", kLabel}, {"plugin:window|set_fullscreen", {{"label", "olto"}, {"value", true}}}}},
      // Keys are matched as the event gives them: with Shift, "r" is "R".
      {{"ctrl+shift+r"}, {}},
      {{"ctrl+alt+w"}, {}},
      {{"alt+h"}, {}},
      {{"r"}, {}},
  };
}

TEST_F(EventShortcuts, EachShortcutSendsItsCommand) {
  ScriptWindow& window = fresh_window();
  for (const auto& c : shortcut_cases()) {
    SCOPED_TRACE(c.keys[0]);
    ASSERT_TRUE(page(window, "localStorage.clear(); return true;").is_boolean());
    EXPECT_EQ(press(window, c.keys, c.commands.size()), c.commands);
  }
}

TEST_F(EventShortcuts, ZoomKeysStoreTheZoomForTheOrigin) {
  ScriptWindow& window = fresh_window();
  press(window, {"ctrl+equal", "ctrl+equal", "ctrl+shift+equal"}, 3);
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("130%"));
  press(window, {"ctrl+minus"}, 1);
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("120%"));
  press(window, {"ctrl+0"}, 1);
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("100%"));
}

TEST_F(EventShortcuts, CtrlArrowsScrollToTheEnds) {
  ScriptWindow& window = fresh_window();
  press(window, {"ctrl+Down"});
  EXPECT_EQ(page(window, "return window.scrollY > 4000;"), json(true));
  press(window, {"ctrl+Up"});
  EXPECT_EQ(page(window, "return window.scrollY;"), json(0));
}

TEST_F(EventShortcuts, CtrlLCopiesThePageAddress) {
  ScriptWindow& window = fresh_window();
  ASSERT_TRUE(window.load(first_->url("/keys?q=1#part")));
  set_clipboard_text("before");
  press(window, {"ctrl+l"});
  ASSERT_TRUE(wait_until([] { return clipboard_text() != "before"; }, 10));
  EXPECT_EQ(clipboard_text(), first_->url("/keys?q=1#part"));
}

TEST_F(EventShortcuts, WithShortcutsDisabledEveryShortcutIsGone) {
  json config = base_config();
  config["disabled_web_shortcuts"] = true;
  ScriptWindow window({config});
  ASSERT_TRUE(window.load(first_->url("/keys")));
  ASSERT_TRUE(page(window, "localStorage.clear(); return true;").is_boolean());
  set_clipboard_text("before");
  std::vector<std::string> every_key = {"ctrl+l"};
  for (const auto& c : shortcut_cases()) every_key.insert(every_key.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(press(window, every_key), std::vector<Sent>{});
  EXPECT_EQ(clipboard_text(), "before");
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json(nullptr));

  // Clipboard repair stays: Ctrl+C over a selection is taken over (its default prevented).
  ASSERT_TRUE(page(window, R"(
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('end'));
    getSelection().removeAllRanges(); getSelection().addRange(range);
    window.keydowns = []; return true;)").is_boolean());
  press(window, {"ctrl+c"});
  EXPECT_EQ(page(window, "return window.keydowns.filter((k) => k.key === 'c').map((k) => k.prevented);"),
            json({true}));
  EXPECT_EQ(clipboard_text(), "end");
}

TEST_F(EventShortcuts, APageKeepsTheKeysWhoseDefaultItPrevents) {
  ScriptWindow& window = fresh_window();
  ASSERT_TRUE(page(window, "window.keptKeys = ['ctrl+w', 'ctrl+l', 'alt+ArrowLeft']; return true;").is_boolean());
  set_clipboard_text("before");
  EXPECT_EQ(press(window, {"ctrl+w", "ctrl+l", "alt+Left"}), std::vector<Sent>{});
  EXPECT_EQ(clipboard_text(), "before");
  // Keys the page did not keep still work.
  EXPECT_EQ(press(window, {"alt+Right"}, 1), std::vector<Sent>({{"webview_navigate", {{"action", "forward"}}}}));
}

TEST_F(EventShortcuts, HoldingCtrlWClosesTheWindowOnce) {
  ScriptWindow& window = fresh_window();
  ASSERT_TRUE(page(window, "window.keydowns = []; return true;").is_boolean());
  window.clear_commands();
  ASSERT_TRUE(window.key_down("ctrl+w").ok());
  // Hold until the key has repeated a few times.
  bool repeated = wait_until([&] {
    auto count = run_in_page(window.view(), "return window.keydowns.filter((k) => k.key === 'w' && k.repeat).length;");
    return count.ok() && count->get<int>() >= 3;
  });
  ASSERT_TRUE(window.key_up("ctrl+w").ok());
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(window.press({}).ok());
  EXPECT_EQ(window.commands_named("plugin:window|close").size(), 1u);
}

TEST_F(EventShortcuts, APageRequestedWindowHasNoHomeKey) {
  json config = base_config();
  config["page_popup"] = true;
  ScriptWindow window({config});
  ASSERT_TRUE(window.load(first_->url("/keys")));
  EXPECT_EQ(press(window, {"ctrl+shift+h"}), std::vector<Sent>{});
  EXPECT_EQ(press(window, {"ctrl+r", "ctrl+w"}, 2),
            std::vector<Sent>({{"webview_navigate", {{"action", "reload"}}}, {"plugin:window|close", kLabel}}));
}

TEST_F(EventShortcuts, PageDispatchedKeysReachTheWindowShortcutsButNotF11) {
  ScriptWindow& window = fresh_window();
  window.clear_commands();
  ASSERT_TRUE(page(window, R"(
    const key = (type, init) => new KeyboardEvent(type, Object.assign({ bubbles: true, cancelable: true }, init));
    document.body.dispatchEvent(key('keydown', { key: 'F11' }));
    document.body.dispatchEvent(key('keyup', { key: 'r', ctrlKey: true }));
    document.body.dispatchEvent(key('keydown', { key: 'w', ctrlKey: true }));
    return true;)").is_boolean());
  ASSERT_TRUE(wait_until([&] { return window.commands().size() >= 2; }, 10));
  ASSERT_TRUE(window.press({}).ok());
  EXPECT_EQ(sent(window),
            std::vector<Sent>({{"webview_navigate", {{"action", "reload"}}}, {"plugin:window|close", kLabel}}));
}

TEST_F(EventShortcuts, F11TogglesTheWindowsFullscreen) {
  ScriptWindow& window = fresh_window();
  press(window, {"F11"}, 2);
  EXPECT_TRUE(window.fullscreen);
  EXPECT_EQ(press(window, {"F11"}, 2),
            std::vector<Sent>({{"plugin:window|is_fullscreen", kLabel},
                               {"plugin:window|set_fullscreen", {{"label", "olto"}, {"value", false}}}}));
  EXPECT_FALSE(window.fullscreen);
}

}  // namespace
}  // namespace olto::test
