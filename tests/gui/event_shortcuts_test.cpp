// Keyboard shortcuts of the event script in the program's own window: the real window
// builder's page scripts, the real command bridge and capability check, the shell's window
// commands on the real GTK window under a window manager. Keys are pressed for real through
// the X server, so the page sees them as the user's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/webview.h"
#include "shell/window.h"
#include "support/desktop_clipboard.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;

// A tall page with a text field. It keeps the keys it is told to keep (by preventing
// their default on keydown), and logs every keydown as the window's last bubble-phase
// listener sees it.
std::string keys_page() {
  return std::string("<!doctype html><title>keys</title><script>") + kKeyMarkerWatcher + R"(</script>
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
}

// What a key set off: the program's commands, close requests, and whether the window is
// fullscreen afterwards.
struct Outcome {
  std::vector<HandledCommand> handled;
  int closes = 0;
  bool fullscreen = false;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "{";
  for (const auto& h : o.handled) out << h.command << h.args.dump() << " ";
  return out << "closes " << o.closes << (o.fullscreen ? ", fullscreen}" : "}");
}

HandledCommand navigate(const char* action) { return {"webview_navigate", {{"action", action}}}; }
HandledCommand zoom(double percent) { return {"set_zoom", {{"percent", percent}}}; }

struct ShortcutCase {
  std::vector<std::string> keys;
  Outcome outcome;
};

std::vector<ShortcutCase> shortcut_cases() {
  return {
      {{"ctrl+r"}, {{navigate("reload")}}},
      {{"ctrl+bracketleft"}, {{navigate("back")}}},
      {{"ctrl+bracketright"}, {{navigate("forward")}}},
      {{"alt+Left"}, {{navigate("back")}}},
      {{"alt+Right"}, {{navigate("forward")}}},
      {{"ctrl+shift+h"}, {{navigate("home")}}},
      {{"ctrl+w"}, {{}, 1}},
      {{"ctrl+q"}, {{{"quit_app", json::object()}}}},
      {{"ctrl+minus"}, {{zoom(90)}}},
      {{"ctrl+equal"}, {{zoom(110)}}},
      {{"ctrl+shift+equal"}, {{zoom(110)}}},  // the key is "+"
      {{"ctrl+0"}, {{zoom(100)}}},
      {{"F11"}, {{}, 0, true}},
      // Keys are matched as the event gives them: with Shift, "r" is "R".
      {{"ctrl+shift+r"}, {}},
      {{"ctrl+alt+w"}, {}},
      {{"alt+h"}, {}},
      {{"r"}, {}},
  };
}

class EventShortcuts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/keys", keys_page());
    shared_ = std::make_unique<ProgramWindow>(server_->url("/keys"));
    ASSERT_EQ(shared_->error(), "");
  }
  static void TearDownTestSuite() {
    shared_.reset();
    server_.reset();
    window_manager_.reset();
  }

  // Tests with the shipped configuration share one window and start on a fresh page with
  // no zoom stored and the window out of fullscreen.
  static ProgramWindow& fresh_window() {
    if (is_fullscreen(*shared_)) {
      EXPECT_TRUE(shell::window_set_fullscreen(shared_->window(), false).ok());
      EXPECT_TRUE(wait_until([] { return !is_fullscreen(*shared_); }));
    }
    EXPECT_TRUE(shared_->load(server_->url("/keys")));
    EXPECT_EQ(page(*shared_, "localStorage.clear(); return true;"), json(true));
    EXPECT_TRUE(shell::webview_set_zoom(shared_->window(), 1.0).ok());
    shared_->clear();
    return *shared_;
  }

  static bool is_fullscreen(const ProgramWindow& window) {
    auto state = shell::window_is_fullscreen(window.window());
    return state.ok() && *state;
  }

  static json page(ProgramWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Presses the keys and waits until what they set off has settled (the fullscreen change
  // comes after the window's answer to "is it fullscreen?").
  static Outcome press(ProgramWindow& window, const std::vector<std::string>& keys, const Outcome& expected = {}) {
    window.clear();
    auto status = window.keys().press(keys);
    EXPECT_TRUE(status.ok()) << status.error();
    wait_until([&] { return outcome(window) == expected; });
    return outcome(window);
  }

  static Outcome outcome(const ProgramWindow& window) {
    return {window.handled(), window.close_requests(), is_fullscreen(window)};
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<ProgramWindow> shared_;
};

std::unique_ptr<test::WindowManager> EventShortcuts::window_manager_;
std::unique_ptr<test::TestHttpServer> EventShortcuts::server_;
std::unique_ptr<ProgramWindow> EventShortcuts::shared_;

TEST_F(EventShortcuts, EachShortcutDoesItsWork) {
  for (const auto& c : shortcut_cases()) {
    SCOPED_TRACE(c.keys[0]);
    ProgramWindow& window = fresh_window();
    EXPECT_EQ(press(window, c.keys, c.outcome), c.outcome);
  }
}

TEST_F(EventShortcuts, ZoomKeysZoomTheViewAndStoreTheZoomForTheOrigin) {
  ProgramWindow& window = fresh_window();
  press(window, {"ctrl+equal", "ctrl+equal", "ctrl+shift+equal"}, {{zoom(110), zoom(120), zoom(130)}});
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("130%"));
  EXPECT_NEAR(*shell::webview_zoom(window.window()), 1.3, 1e-9);
  press(window, {"ctrl+minus"}, {{zoom(120)}});
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("120%"));
  press(window, {"ctrl+0"}, {{zoom(100)}});
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json("100%"));
  EXPECT_NEAR(*shell::webview_zoom(window.window()), 1.0, 1e-9);
}

TEST_F(EventShortcuts, CtrlArrowsScrollToTheEnds) {
  ProgramWindow& window = fresh_window();
  press(window, {"ctrl+Down"});
  EXPECT_EQ(page(window, "return window.scrollY > 4000;"), json(true));
  press(window, {"ctrl+Up"});
  EXPECT_EQ(page(window, "return window.scrollY;"), json(0));
}

TEST_F(EventShortcuts, CtrlLCopiesThePageAddress) {
  ProgramWindow& window = fresh_window();
  ASSERT_TRUE(window.load(server_->url("/keys?q=1#part")));
  set_clipboard_text("before");
  press(window, {"ctrl+l"});
  ASSERT_TRUE(wait_until([] { return clipboard_text() != "before"; }));
  EXPECT_EQ(clipboard_text(), server_->url("/keys?q=1#part"));
}

TEST_F(EventShortcuts, WithShortcutsDisabledEveryShortcutIsGone) {
  ProgramWindowOptions options;
  options.configured_url = server_->url("/keys");
  options.configure = [](WindowConfig& w) { w.disabled_web_shortcuts = true; };
  ProgramWindow window(options);
  ASSERT_EQ(window.error(), "");
  ASSERT_EQ(page(window, "localStorage.clear(); return true;"), json(true));
  set_clipboard_text("before");
  std::vector<std::string> every_key = {"ctrl+l"};
  for (const auto& c : shortcut_cases()) every_key.insert(every_key.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(press(window, every_key), Outcome{});
  EXPECT_EQ(clipboard_text(), "before");
  EXPECT_EQ(page(window, "return localStorage.getItem('htmlZoom');"), json(nullptr));

  // Clipboard repair stays: Ctrl+C over a selection is taken over (its default prevented).
  ASSERT_EQ(page(window, R"(
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('end'));
    getSelection().removeAllRanges(); getSelection().addRange(range);
    window.keydowns = []; return true;)"),
            json(true));
  press(window, {"ctrl+c"});
  EXPECT_EQ(page(window, "return window.keydowns.filter((k) => k.key === 'c').map((k) => k.prevented);"),
            json({true}));
  EXPECT_EQ(clipboard_text(), "end");
}

TEST_F(EventShortcuts, APageKeepsTheKeysWhoseDefaultItPrevents) {
  ProgramWindow& window = fresh_window();
  ASSERT_EQ(page(window, "window.keptKeys = ['ctrl+w', 'ctrl+l', 'alt+ArrowLeft']; return true;"), json(true));
  set_clipboard_text("before");
  EXPECT_EQ(press(window, {"ctrl+w", "ctrl+l", "alt+Left"}), Outcome{});
  EXPECT_EQ(clipboard_text(), "before");
  // Keys the page did not keep still work.
  EXPECT_EQ(press(window, {"alt+Right"}, {{navigate("forward")}}), Outcome{{navigate("forward")}});
}

TEST_F(EventShortcuts, HoldingCtrlWClosesTheWindowOnce) {
  ProgramWindow& window = fresh_window();
  ASSERT_EQ(page(window, "window.keydowns = []; return true;"), json(true));
  ASSERT_TRUE(window.keys().key_down("ctrl+w").ok());
  // Hold until the key has repeated a few times.
  bool repeated = wait_until([&] {
    auto count = run_in_page(window.view(), "return window.keydowns.filter((k) => k.key === 'w' && k.repeat).length;");
    return count.ok() && count->get<int>() >= 3;
  });
  ASSERT_TRUE(window.keys().key_up("ctrl+w").ok());
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(window.keys().press({}).ok());
  EXPECT_EQ(window.close_requests(), 1);
}

TEST_F(EventShortcuts, APageRequestedWindowHasNoHomeKey) {
  ProgramWindowOptions options;
  options.configured_url = server_->url("/keys");
  options.page_requested = true;
  ProgramWindow window(options);
  ASSERT_EQ(window.error(), "");
  EXPECT_EQ(page(window, "return window.oltoConfig.page_popup;"), json(true));
  EXPECT_EQ(press(window, {"ctrl+shift+h"}), Outcome{});
  EXPECT_EQ(press(window, {"ctrl+r", "ctrl+w"}, {{navigate("reload")}, 1}), Outcome({{navigate("reload")}, 1}));
}

TEST_F(EventShortcuts, PageDispatchedKeysReachTheWindowShortcutsButNotF11) {
  ProgramWindow& window = fresh_window();
  ASSERT_EQ(page(window, R"(
    const key = (type, init) => new KeyboardEvent(type, Object.assign({ bubbles: true, cancelable: true }, init));
    document.body.dispatchEvent(key('keydown', { key: 'F11' }));
    document.body.dispatchEvent(key('keyup', { key: 'r', ctrlKey: true }));
    document.body.dispatchEvent(key('keydown', { key: 'w', ctrlKey: true }));
    return true;)"),
            json(true));
  const Outcome expected{{navigate("reload")}, 1};
  wait_until([&] { return outcome(window) == expected; });
  ASSERT_TRUE(window.keys().press({}).ok());
  EXPECT_EQ(outcome(window), expected);
}

TEST_F(EventShortcuts, F11TogglesTheWindowsFullscreen) {
  ProgramWindow& window = fresh_window();
  EXPECT_EQ(press(window, {"F11"}, {{}, 0, true}), Outcome({{}, 0, true}));
  EXPECT_EQ(press(window, {"F11"}, {{}, 0, false}), Outcome({{}, 0, false}));
}

}  // namespace
}  // namespace olto::test
