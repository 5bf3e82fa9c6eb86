// Find in page in the program's own window: Ctrl+F, typing and Return pressed for real
// through the X server, on loopback pages, with the real window builder's page scripts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/program_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

std::string with_marker(const std::string& body) {
  return std::string("<!doctype html><title>find</title><script>") + kKeyMarkerWatcher + "</script>" + body;
}

// "apple" four times where find looks, and seven times where it must not.
const char* kFruitBody = R"(<body>
<p id="first">Apple pie</p>
<div style="height: 3000px">tall</div>
<p>an apple a day, APPLE</p>
<p style="display: none">apple hidden only by style</p>
<div hidden>apple</div>
<span aria-hidden="true">apple</span>
<input value="apple"><textarea>apple</textarea>
<select><option>apple</option></select>
<div contenteditable="true">apple</div>
<script>/* apple */</script>
<noscript>apple</noscript>
</body>)";

// Keeps Ctrl+F for its own search box.
const char* kOwnFindBody = R"(<body><p>apple</p><script>
window.ownFind = 0;
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key === 'f') { e.preventDefault(); window.ownFind++; }
});
</script></body>)";

// The state of find as the page shows it: the panel, the counter and status, and the text
// of the active highlight.
const char* kShown = R"(
  const panel = document.getElementById('olto-find-panel');
  const active = CSS.highlights.get('olto-find-active');
  return {
    visible: !!panel && panel.getAttribute('data-visible') === 'true',
    counter: panel ? panel.querySelector('[data-olto-find-counter]').textContent : null,
    status: panel ? panel.querySelector('[data-olto-find-status]').textContent : null,
    active: active ? [...active][0].toString() : null,
    focused: !!panel && document.activeElement === panel.querySelector('input'),
  };)";

json shown(bool visible, const std::string& counter, const std::string& status, const json& active, bool focused) {
  return {{"visible", visible}, {"counter", counter}, {"status", status}, {"active", active}, {"focused", focused}};
}

std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.push_back(c == ' ' ? "space" : std::string(1, c));
  return keys;
}

class FindInPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/fruit", with_marker(kFruitBody));
    server_->add_page("/own-find", with_marker(kOwnFindBody));
    std::string many = "<body><p>";
    for (int i = 0; i < 1200; ++i) many += "hit ";
    server_->add_page("/many", with_marker(many + "</p></body>"));
    ProgramWindowOptions options;
    options.configured_url = server_->url("/fruit");
    options.configure = [](WindowConfig& w) { w.enable_find = true; };
    window_ = std::make_unique<ProgramWindow>(options);
    ASSERT_EQ(window_->error(), "");
  }
  static void TearDownTestSuite() {
    window_.reset();
    server_.reset();
  }

  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  static ProgramWindow& window_on(const std::string& path) {
    EXPECT_TRUE(window_->load(server_->url(path)));
    return *window_;
  }

  static void press(const std::vector<std::string>& keys) {
    auto status = window_->keys().press(keys);
    EXPECT_TRUE(status.ok()) << status.error();
  }

  // Waits until the page shows `expected` (searches run after the typing delay).
  static json wait_shown(const json& expected) {
    wait_until([&] { return page(kShown) == expected; });
    return page(kShown);
  }

  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<test::TestHttpServer> FindInPage::server_;
std::unique_ptr<ProgramWindow> FindInPage::window_;

TEST_F(FindInPage, CtrlFTypingAndReturnStepThroughTheMatches) {
  window_on("/fruit");
  press({"ctrl+f"});
  EXPECT_EQ(wait_shown(shown(true, "0/0", "", nullptr, true)), shown(true, "0/0", "", nullptr, true));

  // Return right after typing, before the typing delay is over, still lands on the second,
  // also when the start of the text has been searched already.
  press(typed("app"));
  EXPECT_EQ(wait_shown(shown(true, "1/4", "", "App", true)), shown(true, "1/4", "", "App", true));
  std::vector<std::string> keys = typed("le");
  keys.push_back("Return");
  press(keys);
  EXPECT_EQ(wait_shown(shown(true, "2/4", "", "apple", true)), shown(true, "2/4", "", "apple", true));
  press({"Return"});
  EXPECT_EQ(wait_shown(shown(true, "3/4", "", "APPLE", true)), shown(true, "3/4", "", "APPLE", true));
  press({"Return"});  // the one hidden only by style counts
  EXPECT_EQ(page("return [...CSS.highlights.get('olto-find-active')][0].startContainer.parentNode.textContent;"),
            json("apple hidden only by style"));
  press({"Return"});  // round to the first
  EXPECT_EQ(wait_shown(shown(true, "1/4", "", "Apple", true)), shown(true, "1/4", "", "Apple", true));
  press({"shift+Return"});
  EXPECT_EQ(wait_shown(shown(true, "4/4", "", "apple", true)), shown(true, "4/4", "", "apple", true));
  EXPECT_EQ(page("return CSS.highlights.get('olto-find-match').size;"), json(4));

  // Ctrl+G and Ctrl+Shift+G step as well.
  press({"ctrl+g"});
  EXPECT_EQ(wait_shown(shown(true, "1/4", "", "Apple", true)), shown(true, "1/4", "", "Apple", true));
  press({"ctrl+shift+g"});
  EXPECT_EQ(wait_shown(shown(true, "4/4", "", "apple", true)), shown(true, "4/4", "", "apple", true));

  // Escape closes and clears; opening again repeats the search.
  press({"Escape"});
  EXPECT_EQ(page(R"(
    const panel = document.getElementById('olto-find-panel');
    return [panel.hasAttribute('data-visible'), document.activeElement === panel.querySelector('input'),
            CSS.highlights.has('olto-find-match'), CSS.highlights.has('olto-find-active')];)"),
            json({false, false, false, false}));
  press({"ctrl+f"});
  EXPECT_EQ(wait_shown(shown(true, "1/4", "", "Apple", true)), shown(true, "1/4", "", "Apple", true));

  // No match: the status says so; an empty text clears everything.
  press({"ctrl+a", "x", "y", "z"});
  EXPECT_EQ(wait_shown(shown(true, "0/0", "No results", nullptr, true)), shown(true, "0/0", "No results", nullptr, true));
  press({"BackSpace", "BackSpace", "BackSpace"});
  EXPECT_EQ(wait_shown(shown(true, "0/0", "", nullptr, true)), shown(true, "0/0", "", nullptr, true));
  press({"Escape"});
}

TEST_F(FindInPage, MoreThanAThousandHitsAreCappedAtAThousand) {
  window_on("/many");
  press({"ctrl+f"});
  press(typed("hit"));
  EXPECT_EQ(wait_shown(shown(true, "1/1000+", "", "hit", true)), shown(true, "1/1000+", "", "hit", true));
  EXPECT_EQ(page("return [window.oltoFind.getState(), CSS.highlights.get('olto-find-match').size];"),
            json({{{"enabled", true},
                   {"isOpen", true},
                   {"query", "hit"},
                   {"matchCount", 1000},
                   {"activeIndex", 0},
                   {"truncated", true}},
                  1000}));
  // One space matches every space once.
  EXPECT_EQ(page("return window.oltoFind.search(' ').matchCount;"), json(1000));
  press({"Escape"});
}

TEST_F(FindInPage, APageThatKeepsCtrlFGetsNoPanel) {
  window_on("/own-find");
  press({"ctrl+f"});
  EXPECT_EQ(page("return [window.ownFind, !!document.getElementById('olto-find-panel')];"), json({1, false}));
  // Ctrl+Shift+F and Ctrl+Alt+F are not find's keys either.
  window_on("/fruit");
  press({"ctrl+shift+f", "ctrl+alt+f"});
  EXPECT_EQ(page("return !!document.getElementById('olto-find-panel');"), json(false));
}

// The page changes while the panel is open: the count follows after the delay.
TEST_F(FindInPage, PageChangesAreSearchedAgain) {
  window_on("/fruit");
  EXPECT_EQ(page("window.oltoFind.open(); return window.oltoFind.search('apple').matchCount;"), json(4));
  page("document.getElementById('first').append(' and apple'); return true;");
  EXPECT_EQ(wait_shown(shown(true, "1/5", "", "Apple", true)), shown(true, "1/5", "", "Apple", true));
  page("window.oltoFind.close(); return true;");
}

// Lower-casing can make a text longer ("İ" becomes two units): matches are still placed
// on the original text and never reach past their text node.
TEST_F(FindInPage, MatchesAreFoundOnTheOriginalText) {
  struct Case {
    std::string text;
    std::string query;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"İİ abc İx", "x", {"x"}},
      {"İİ abc İx", "ABC", {"abc"}},
      {"İstanbul istanbul", "ISTANBUL", {"istanbul"}},
      {"İ", "i", {"İ"}},
      {"😀 Smile 😀 smile", "smile", {"Smile", "smile"}},
      {"aaaa", "aa", {"aa", "aa"}},
  };
  window_on("/fruit");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " in " + c.text);
    json found = page("document.body.textContent = " + json(c.text).dump() + ";" +
                      "const state = window.oltoFind.search(" + json(c.query).dump() + ");" +
                      "const ranges = [...(CSS.highlights.get('olto-find-match') || [])];"
                      "return { count: state.matchCount, found: ranges.map((r) => r.toString()) };");
    EXPECT_EQ(found, json({{"count", c.found.size()}, {"found", c.found}}));
  }
}

// Without the engine's custom highlights (gone, or replaced by a page's own "Highlight"),
// matches are wrapped in marks, and closing puts the text back as it was.
TEST_F(FindInPage, WithoutCustomHighlightsMatchesAreMarked) {
  for (const char* setup : {"window.Highlight = undefined;", "window.Highlight = class { constructor(...r) { this.r = r; } };"}) {
    SCOPED_TRACE(setup);
    window_on("/fruit");
    json marked = page(std::string(setup) + R"(
      document.body.innerHTML = '<p id="p">Apple, apple and İ apple</p>';
      const before = document.body.innerHTML;
      const first = window.oltoFind.search('apple');
      const next = window.oltoFind.next();
      const marks = [...document.querySelectorAll('mark[data-olto-find]')];
      const active = document.querySelectorAll('mark[data-olto-find-active]');
      const result = {
        count: first.matchCount,
        active: next.activeIndex,
        marks: marks.map((m) => m.textContent),
        activeMark: active.length === 1 && active[0] === marks[1],
      };
      window.oltoFind.close();
      result.restored = document.body.innerHTML === before && document.getElementById('p').childNodes.length === 1;
      return result;)");
    EXPECT_EQ(marked, json({{"count", 3},
                            {"active", 1},
                            {"marks", {"Apple", "apple", "apple"}},
                            {"activeMark", true},
                            {"restored", true}}));
  }
}

// Careless and hostile input: a search text of a megabyte, and a page of 50,000 nodes.
TEST_F(FindInPage, HugeInputIsSearchedWithoutHarm) {
  window_on("/fruit");
  EXPECT_EQ(page(R"(
    window.oltoFind.open();
    const state = window.oltoFind.search('apple '.repeat(200000));
    const panel = document.getElementById('olto-find-panel');
    return [state.matchCount, panel.querySelector('[data-olto-find-status]').textContent];)"),
            json({0, "No results"}));
  EXPECT_EQ(page(R"(
    window.oltoFind.close();
    document.body.textContent = '';
    for (let i = 0; i < 25000; i++) {
      const p = document.createElement('p');
      p.textContent = i % 50 === 0 ? 'needle ' + i : 'hay ' + i;
      document.body.append(p);
    }
    return window.oltoFind.search('NEEDLE').matchCount;)"),
            json(500));
}

TEST(FindInPageOff, WithoutEnableFindThereIsNoFind) {
  test::TestHttpServer server;
  server.add_page("/fruit", with_marker(kFruitBody));
  ProgramWindow window(server.url("/fruit"));  // the shipped record leaves find off
  ASSERT_EQ(window.error(), "");
  ASSERT_TRUE(window.keys().press({"ctrl+f"}).ok());
  auto result = run_in_page(window.view(), "return [typeof window.oltoFind, !!document.getElementById('olto-find-panel')];");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, json({"undefined", false}));
}

}  // namespace
}  // namespace olto::test
