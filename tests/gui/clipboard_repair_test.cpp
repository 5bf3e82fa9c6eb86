// Clipboard repair in the program's own window: copy, cut, select-all and the paste
// completed at key release, driven by real key presses and checked against the desktop's
// clipboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "support/desktop_clipboard.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"
#include "support/x11_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Fields of every kind. The page can refuse the engine's own paste in chosen fields (it
// prevents Ctrl+V's default there), which is what a field looks like where the engine
// does not paste by itself. It logs every keydown as its window's last listener sees it
// and counts the engine's paste events.
std::string clipboard_page() {
  return std::string("<!doctype html><title>clipboard</title><script>") + kKeyMarkerWatcher + R"(</script>
<body>
<input id="text"><input id="other"><input id="fixed" readonly value="fixed"><input id="check" type="checkbox">
<textarea id="area">hello world</textarea>
<div id="editable" contenteditable="true">edit me here</div>
<p id="para">plain words</p>
<script>
window.keydowns = [];
window.pastes = 0;
window.inputs = 0;
window.noEnginePaste = [];
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key === 'v' && window.noEnginePaste.includes(document.activeElement.id)) e.preventDefault();
});
document.addEventListener('paste', () => window.pastes++);
document.addEventListener('input', () => window.inputs++);
window.addEventListener('load', () => window.addEventListener('keydown', (e) => {
  if (e.key !== 'F8') window.keydowns.push({ key: e.key, prevented: e.defaultPrevented });
}));
</script></body>)";
}

class ClipboardRepair : public ::testing::Test {
 protected:
  // One window for the suite; every test starts on a freshly loaded page.
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/clipboard", clipboard_page());
    window_ = std::make_unique<ProgramWindow>(server_->url("/clipboard"));
    ASSERT_EQ(window_->error(), "");
  }
  static void TearDownTestSuite() {
    window_.reset();
    server_.reset();
    window_manager_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(window_->load(server_->url("/clipboard")));
    set_clipboard_text("before");
  }

  json page(const std::string& body) {
    auto result = run_in_page(window_->view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  void press(const std::vector<std::string>& keys) {
    auto status = window_->keys().press(keys);
    ASSERT_TRUE(status.ok()) << status.error();
  }

  // Whether the page saw the last keydown of `key` with its default prevented.
  json last_prevented(const std::string& key) {
    return page("const k = window.keydowns.filter((k) => k.key === " + json(key).dump() +
                "); return k.length ? k[k.length - 1].prevented : 'not seen';");
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<test::WindowManager> ClipboardRepair::window_manager_;
std::unique_ptr<test::TestHttpServer> ClipboardRepair::server_;
std::unique_ptr<ProgramWindow> ClipboardRepair::window_;

// Holding a key down without the display repeating it, for as long as this lives.
struct KeyRepeatOff {
  KeyRepeatOff() { x11_set_key_repeat(false); }
  ~KeyRepeatOff() { x11_set_key_repeat(true); }
  KeyRepeatOff(const KeyRepeatOff&) = delete;
  KeyRepeatOff& operator=(const KeyRepeatOff&) = delete;
};

// Selects [start, end) of a field's text, or all of an element's text, and focuses it
// (or, for the plain paragraph, leaves nothing focused).
std::string select_script(const std::string& id, int start = -1, int end = -1) {
  return "const el = document.getElementById('" + id + "');"
         "if (document.activeElement) document.activeElement.blur();"
         "if ('setSelectionRange' in el) { el.focus(); el.setSelectionRange(" +
         std::to_string(start) + ", " + std::to_string(end) +
         "); }"
         "else { const r = document.createRange(); r.selectNodeContents(el);"
         "       getSelection().removeAllRanges(); getSelection().addRange(r); }"
         "return true;";
}

TEST_F(ClipboardRepair, CtrlCCopiesASelectionOrFromAField) {
  ASSERT_EQ(page(select_script("para")), json(true));
  press({"ctrl+c"});
  EXPECT_EQ(clipboard_text(), "plain words");
  EXPECT_EQ(last_prevented("c"), json(true));

  ASSERT_EQ(page(select_script("area", 0, 5)), json(true));
  press({"ctrl+c"});
  EXPECT_EQ(clipboard_text(), "hello");
  EXPECT_EQ(last_prevented("c"), json(true));
}

TEST_F(ClipboardRepair, CtrlCWithoutSelectionOrFieldIsLeftToThePage) {
  ASSERT_EQ(page("getSelection().removeAllRanges(); document.activeElement.blur(); return true;"), json(true));
  press({"ctrl+c"});
  EXPECT_EQ(last_prevented("c"), json(false));
}

TEST_F(ClipboardRepair, CtrlXCutsFromAField) {
  ASSERT_EQ(page(select_script("area", 6, 11)), json(true));
  press({"ctrl+x"});
  EXPECT_EQ(clipboard_text(), "world");
  EXPECT_EQ(page("return document.getElementById('area').value;"), json("hello "));
  EXPECT_EQ(last_prevented("x"), json(true));

  // Outside a field there is nothing to cut: the key is left alone.
  ASSERT_EQ(page(select_script("para")), json(true));
  press({"ctrl+x"});
  EXPECT_EQ(last_prevented("x"), json(false));
  EXPECT_EQ(clipboard_text(), "world");
}

TEST_F(ClipboardRepair, CtrlASelectsTheWholeField) {
  struct Case {
    std::string id;
    std::string selected;  // script giving what is selected
    json expected;
  };
  const std::vector<Case> cases = {
      {"editable", "return getSelection().toString();", "edit me here"},
      {"area", "const a = document.getElementById('area'); return [a.selectionStart, a.selectionEnd];", {0, 11}},
      {"fixed", "const f = document.getElementById('fixed'); return [f.selectionStart, f.selectionEnd];", {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(page("getSelection().removeAllRanges(); document.getElementById('" + c.id + "').focus(); return true;"),
              json(true));
    press({"ctrl+a"});
    EXPECT_EQ(page(c.selected), c.expected);
    EXPECT_EQ(last_prevented("a"), json(true));
  }
  // With no field focused, Ctrl+A stays the page's.
  ASSERT_EQ(page("document.activeElement.blur(); return true;"), json(true));
  press({"ctrl+a"});
  EXPECT_EQ(last_prevented("a"), json(false));
}

TEST_F(ClipboardRepair, CtrlVPastesOnceWhereTheEnginePastes) {
  set_clipboard_text("from the desktop");
  ASSERT_EQ(page("document.getElementById('text').focus(); return true;"), json(true));
  press({"ctrl+v"});
  EXPECT_EQ(page("return [document.getElementById('text').value, window.pastes];"), json({"from the desktop", 1}));
  // The key stays the engine's: its default is not touched.
  EXPECT_EQ(last_prevented("v"), json(false));
}

TEST_F(ClipboardRepair, CtrlVIsCompletedAtReleaseWhereTheEngineDoesNotPaste) {
  set_clipboard_text("from the desktop");
  ASSERT_EQ(page("window.noEnginePaste = ['text', 'area', 'editable'];"
                 "document.getElementById('area').value = 'hello world';"
                 "document.getElementById('area').setSelectionRange(6, 11); return true;"),
            json(true));
  struct Case {
    std::string id;
    std::string value;  // script giving the field's text
    json expected;
  };
  const std::vector<Case> cases = {
      {"text", "return document.getElementById('text').value;", "from the desktop"},
      {"area", "return document.getElementById('area').value;", "hello from the desktop"},
      {"editable", "return document.getElementById('editable').textContent.includes('from the desktop');", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(page("document.getElementById('" + c.id + "').focus(); return true;"), json(true));
    press({"ctrl+v"});
    ASSERT_TRUE(wait_until([&] {
      auto value = run_in_page(window_->view(), c.value);
      return value.ok() && *value == c.expected;
    })) << page(c.value);
  }
  EXPECT_EQ(page("return window.pastes;"), json(0));
}

TEST_F(ClipboardRepair, NoPasteIntoFieldsThatTakeNoText) {
  set_clipboard_text("from the desktop");
  ASSERT_EQ(page("window.noEnginePaste = ['fixed', 'check']; return true;"), json(true));
  for (const char* id : {"fixed", "check"}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(page(std::string("document.getElementById('") + id + "').focus(); return true;"), json(true));
    press({"ctrl+v"});
  }
  test::spin_for(0.5);  // a paste would have come from the clipboard's answer by now
  EXPECT_EQ(page("return [document.getElementById('fixed').value, document.getElementById('check').value,"
                 "        window.inputs];"),
            json({"fixed", "on", 0}));
}

TEST_F(ClipboardRepair, APasteIsNotCompletedAfterFocusMovedOrTooLate) {
  set_clipboard_text("from the desktop");
  ASSERT_EQ(page("window.noEnginePaste = ['text']; document.getElementById('text').focus(); return true;"), json(true));
  KeyRepeatOff no_repeat;

  // Focus moves to another field between the press and the release.
  ASSERT_TRUE(window_->keys().key_down("ctrl+v").ok());
  ASSERT_TRUE(wait_until([&] { return page("return window.keydowns.some((k) => k.key === 'v');") == json(true); }));
  ASSERT_EQ(page("document.getElementById('other').focus(); return true;"), json(true));
  ASSERT_TRUE(window_->keys().key_up("ctrl+v").ok());
  press({});

  // Held for longer than the fallback waits.
  ASSERT_EQ(page("window.keydowns = []; document.getElementById('text').focus(); return true;"), json(true));
  ASSERT_TRUE(window_->keys().key_down("ctrl+v").ok());
  ASSERT_TRUE(wait_until([&] { return page("return window.keydowns.some((k) => k.key === 'v');") == json(true); }));
  test::spin_for(5.5);
  ASSERT_TRUE(window_->keys().key_up("ctrl+v").ok());
  press({});

  test::spin_for(0.5);  // a paste would have come from the clipboard's answer by now
  EXPECT_EQ(page("return [document.getElementById('text').value, document.getElementById('other').value];"),
            json({"", ""}));
}

TEST_F(ClipboardRepair, HoldingCtrlVAddsNothingToTheEnginesPastes) {
  set_clipboard_text("x");
  ASSERT_EQ(page("document.getElementById('text').focus(); return true;"), json(true));
  ASSERT_TRUE(window_->keys().key_down("ctrl+v").ok());
  ASSERT_TRUE(wait_until([&] { return page("return window.pastes >= 3;") == json(true); }));
  ASSERT_TRUE(window_->keys().key_up("ctrl+v").ok());
  press({});
  test::spin_for(0.5);
  json result = page("const value = document.getElementById('text').value;"
                     "return ['x'.repeat(value.length) === value, value.length, window.pastes];");
  EXPECT_EQ(result[0], json(true)) << result.dump();
  EXPECT_EQ(result[1], result[2]) << result.dump();
}

TEST_F(ClipboardRepair, KeysDispatchedByThePageAreNotRepaired) {
  ASSERT_EQ(page(select_script("para")), json(true));
  json result = page(R"(
    const event = new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;)");
  EXPECT_EQ(result, json(false));
  EXPECT_EQ(clipboard_text(), "before");
}

TEST_F(ClipboardRepair, InsertingTextFallsBackToTheFieldsOwnRange) {
  // With the selection outside the field the engine's insertText command is refused, and
  // the text goes in through the field itself.
  json result = page(R"(
    const area = document.getElementById('area');
    area.value = 'hello world';
    area.setSelectionRange(6, 11);
    document.activeElement.blur();
    getSelection().removeAllRanges();
    window.inputs = 0;
    insertTextIntoEditableElement(area, 'there');
    const afterInsert = [area.value, area.selectionStart, area.selectionEnd, window.inputs];
    insertTextIntoEditableElement(area, '');
    return [afterInsert, area.value, window.inputs];)");
  EXPECT_EQ(result, json({{"hello there", 11, 11, 1}, "hello there", 1}));
}

}  // namespace
}  // namespace olto::test
