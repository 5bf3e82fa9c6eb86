// The page's Fullscreen API in the program's own window: the fullscreen polyfill with the
// real window builder's scripts, the real command bridge and the shell's window commands,
// under a real window manager. Whether the window is fullscreen is read from what the
// window manager has set on it (_NET_WM_STATE); clicks and keys are real input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/window_manager.h"
#include "support/x11_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

constexpr char kFullscreenState[] = "_NET_WM_STATE_FULLSCREEN";

// A player between two neighbours inside a clipping box, an embedded frame in a box, and a
// log of the fullscreen change events as the document sees them.
std::string player_page() {
  return std::string("<!doctype html><title>player</title><script>") + kKeyMarkerWatcher + R"(
window.earlyPolyfill = !!Object.getOwnPropertyDescriptor(document, 'fullscreenElement');
</script>
<style>#wrap { overflow: hidden; height: 220px; }</style>
<body>
<p id="before">before</p>
<div id="wrap"><div id="player" style="margin-top: 5px; width: 320px; height: 180px; color: red"
  ><video id="video"></video><button id="full">full</button></div><p id="after">after</p></div>
<div id="frame-outer"><div id="frame-box"
  ><iframe id="embed" src="/frame" style="width: 300px; height: 150px"></iframe></div></div>
<script>
window.changes = [];
window.frameLoads = 0;
for (const type of ['fullscreenchange', 'webkitfullscreenchange']) {
  document.addEventListener(type, (e) => changes.push(type + ' ' + (e.target === document ? 'document' : e.target.id) +
                                                      ' ' + (document.fullscreenElement ? document.fullscreenElement.id : 'none')));
}
document.getElementById('full').addEventListener('click', () => {
  document.getElementById('player').requestFullscreen().then(() => changes.push('resolved'),
                                                             (e) => changes.push('rejected ' + e));
});
// Where an element stands: its parent, its next neighbour, its inline style and classes.
window.place = (id) => {
  const e = document.getElementById(id);
  const next = e.nextElementSibling;
  return [e.parentNode.id || e.parentNode.localName, next ? next.id || next.localName : null, e.style.cssText, e.className];
};
// Whether an element covers the whole window.
window.covers = (id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight;
};
</script></body>)";
}

json entered(const char* id) {
  return {std::string("fullscreenchange document ") + id, std::string("fullscreenchange ") + id + " " + id,
          std::string("webkitfullscreenchange document ") + id, std::string("webkitfullscreenchange ") + id + " " + id};
}

json left(const char* id) {
  return {"fullscreenchange document none", std::string("fullscreenchange ") + id + " none",
          "webkitfullscreenchange document none", std::string("webkitfullscreenchange ") + id + " none"};
}

class FullscreenPolyfill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/player", player_page());
    server_->add_page("/frame", "<!doctype html><body>frame<script>parent.frameLoads++;</script></body>");
    other_ = std::make_unique<test::TestHttpServer>("127.0.0.2");
    other_->add_page("/player", player_page());
    other_->add_page("/frame", "<!doctype html><body>frame</body>");
    shared_ = std::make_unique<ProgramWindow>(server_->url("/player"));
    ASSERT_EQ(shared_->error(), "");
  }
  static void TearDownTestSuite() {
    shared_.reset();
    other_.reset();
    server_.reset();
    window_manager_.reset();
  }

  // The shared window on a fresh player page, out of fullscreen.
  void SetUp() override {
    if (window_fullscreen()) {
      x11_request_wm_state(shared_->toplevel(), false, kFullscreenState);
      ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
    }
    ASSERT_TRUE(shared_->load(server_->url("/player")));
    ASSERT_TRUE(wait_until([&] { return page("return frameLoads;") == json(1); }));
  }

  static bool window_fullscreen() { return x11_has_wm_state(shared_->toplevel(), kFullscreenState); }

  // Waits until the window manager has carried out every state request the window sent so
  // far: it handles them in order, so once a marker state sent after them is set, they are
  // all done. The marker is taken off again.
  static bool window_manager_caught_up() {
    constexpr char kMarker[] = "_NET_WM_STATE_ABOVE";
    x11_request_wm_state(shared_->toplevel(), true, kMarker);
    if (!wait_until([&] { return x11_has_wm_state(shared_->toplevel(), kMarker); })) return false;
    x11_request_wm_state(shared_->toplevel(), false, kMarker);
    return wait_until([&] { return !x11_has_wm_state(shared_->toplevel(), kMarker); });
  }

  static json page(const std::string& body) { return page_answer(shared_->view(), body); }

  static bool page_holds(const std::string& condition) {
    return wait_until([&] { return page("return " + condition + ";") == json(true); });
  }

  // Enters fullscreen with the player's own button, as a user does.
  static void enter_with_button() {
    ASSERT_TRUE(click_element(shared_->toplevel(), shared_->view(), "#full", MouseButton::left).ok());
    ASSERT_TRUE(wait_until(window_fullscreen)) << "the window manager never made the window fullscreen";
    ASSERT_TRUE(page_holds("changes.length === 5"));
    json expected = entered("player");
    expected.push_back("resolved");
    EXPECT_EQ(page("return changes;"), expected);
    EXPECT_EQ(page("return place('player');"),
              json({"body", nullptr, "margin-top: 5px; width: 320px; height: 180px; color: red;",
                    "olto-fullscreen-element"}));
    EXPECT_EQ(page("return document.body.className;"), "olto-fullscreen-active");
    // It covers the whole window, out of its clipping box.
    EXPECT_EQ(page("return covers('player');"), json(true));
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<test::TestHttpServer> other_;
  static std::unique_ptr<ProgramWindow> shared_;
};

std::unique_ptr<test::WindowManager> FullscreenPolyfill::window_manager_;
std::unique_ptr<test::TestHttpServer> FullscreenPolyfill::server_;
std::unique_ptr<test::TestHttpServer> FullscreenPolyfill::other_;
std::unique_ptr<ProgramWindow> FullscreenPolyfill::shared_;

TEST_F(FullscreenPolyfill, EveryWayOutPutsThePlayerBackWithItsStyles) {
  EXPECT_EQ(page("return earlyPolyfill;"), json(true)) << "the page's first script must find the polyfill";
  struct Way {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"Escape", [] { ASSERT_TRUE(shared_->keys().press({"Escape"}).ok()); }},
      {"F11", [] { ASSERT_TRUE(shared_->keys().press({"F11"}).ok()); }},
      {"the window manager", [] { x11_request_wm_state(shared_->toplevel(), false, kFullscreenState); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    SetUp();
    const json before = page("return place('player');");
    ASSERT_EQ(before, json({"wrap", "after", "margin-top: 5px; width: 320px; height: 180px; color: red;", ""}));
    enter_with_button();
    way.leave();
    ASSERT_TRUE(page_holds("changes.length === 9"));
    ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
    EXPECT_EQ(page("return place('player');"), before);
    EXPECT_EQ(page("return [document.body.className, document.fullscreenElement, document.webkitFullscreenElement];"),
              json({"", nullptr, nullptr}));
    json expected = entered("player");
    expected.push_back("resolved");
    for (const auto& change : left("player")) expected.push_back(change);
    EXPECT_EQ(page("return changes;"), expected);
  }
}

TEST_F(FullscreenPolyfill, ElementsGoBackWhereTheirOldPlaceStillIs) {
  struct Case {
    const char* name;
    const char* request;     // page script that asks for fullscreen
    const char* meanwhile;   // page script run while fullscreen
    const char* element;
    json place_inside;       // place(element) while fullscreen
    json place_after;        // place(element) after the exit
  } cases[] = {
      {"the body is not moved", "document.body.requestFullscreen()", "", "before",
       json({"body", "wrap", "", ""}), json({"body", "wrap", "", ""})},
      {"old neighbour removed", "document.getElementById('player').webkitRequestFullscreen()",
       "document.getElementById('after').remove()", "player",
       json({"body", nullptr, "margin-top: 5px; width: 320px; height: 180px; color: red;", "olto-fullscreen-element"}),
       json({"wrap", nullptr, "margin-top: 5px; width: 320px; height: 180px; color: red;", ""})},
      {"a style the page changed meanwhile is set back", "document.getElementById('player').requestFullscreen()",
       "const p = document.getElementById('player');"
       " p.style.zIndex = '3'; p.style.width = '100px'; p.style.color = 'blue'",
       "player",
       json({"body", nullptr, "margin-top: 5px; width: 100px; height: 180px; color: blue; z-index: 3;",
             "olto-fullscreen-element"}),
       json({"wrap", "after", "margin-top: 5px; width: 320px; height: 180px; color: blue;", ""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(page(std::string("await ") + c.request + "; return true;"), json(true));
    ASSERT_TRUE(wait_until(window_fullscreen));
    if (*c.meanwhile) page(std::string(c.meanwhile) + "; return true;");
    EXPECT_EQ(page(std::string("return place('") + c.element + "');"), c.place_inside);
    EXPECT_EQ(page("await document.webkitExitFullscreen(); return changes.length;"), json(8));
    EXPECT_EQ(page(std::string("return place('") + c.element + "');"), c.place_after);
    ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
  }
  // A second element taking over puts the first one back at once; the exit restores the
  // second.
  SetUp();
  EXPECT_EQ(page(R"(await document.getElementById('player').requestFullscreen();
                    await document.getElementById('before').requestFullscreen();
                    return [document.fullscreenElement.id, place('player'), place('before')[3]];)"),
            json({"before", {"wrap", "after", "margin-top: 5px; width: 320px; height: 180px; color: red;", ""},
                  "olto-fullscreen-element"}));
  EXPECT_EQ(page("await document.exitFullscreen(); return [place('before'), document.body.className];"),
            json({{"body", "wrap", "", ""}, ""}));
  ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));

  // Nothing fullscreen: leaving resolves and says nothing.
  SetUp();
  EXPECT_EQ(page("await document.exitFullscreen(); await document.webkitCancelFullScreen(); return changes;"),
            json::array());
}

// Fullscreen ends as in a browser when its element, or its old place (which the element
// left for the body), is taken away: the window leaves fullscreen, the page gets its
// scrolling back, and the element is where it would be without the move (with its old
// container, or where the page put it).
TEST_F(FullscreenPolyfill, FullscreenEndsWhenItsElementOrItsOldPlaceLeaves) {
  // A shadow host at the end of the body, with a box in its open shadow root.
  const std::string shadow_box =
      "const host = document.createElement('div'); host.id = 'host'; document.body.append(host);"
      " const box = document.createElement('div'); box.id = 'box'; host.attachShadow({mode: 'open'}).append(box);";
  struct Case {
    const char* name;
    const char* element;
    std::string setup;    // run before the request, with `gone` the element
    std::string removal;  // run while fullscreen
    json parent_after;    // the id (or node name) of the element's parent afterwards
    bool in_document_after;
  } cases[] = {
      {"the element moved to the body is removed", "player", "", "gone.remove()", nullptr, false},
      {"an ancestor of an element styled in place is removed", "embed", "",
       "document.getElementById('frame-outer').remove()", "frame-box", false},
      {"the body's content is replaced", "player", "", "document.body.replaceChildren()", nullptr, false},
      {"the old container is removed", "player", "", "document.getElementById('wrap').remove()", "wrap", false},
      {"the old container is moved within the page", "player", "",
       "document.getElementById('before').append(document.getElementById('wrap'))", "wrap", true},
      {"the element is moved into a shadow root", "player", "",
       shadow_box + " box.append(gone)", "box", false},
      {"the old place in a shadow root leaves with its host", "player", shadow_box + " box.append(gone)",
       "document.getElementById('host').remove()", "box", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const json before = page(std::string("window.gone = document.getElementById('") + c.element + "'); " + c.setup +
                             "; return [gone.style.cssText, gone.className];");
    EXPECT_EQ(page("await gone.requestFullscreen(); return document.fullscreenElement === gone;"), json(true));
    ASSERT_TRUE(wait_until(window_fullscreen));
    page(c.removal + "; return true;");
    ASSERT_TRUE(wait_until([] { return !window_fullscreen(); })) << "the window stayed fullscreen";
    // The element's own change events reach the document only when it is in the document.
    json expected = entered(c.element);
    if (c.in_document_after) {
      for (const auto& change : left(c.element)) expected.push_back(change);
    } else {
      expected.push_back("fullscreenchange document none");
      expected.push_back("webkitfullscreenchange document none");
    }
    ASSERT_TRUE(page_holds("changes.length === " + std::to_string(expected.size())));
    EXPECT_EQ(page("return changes;"), expected);
    EXPECT_EQ(page("return [document.fullscreenElement, document.webkitFullscreenElement, document.body.className,"
                   " getComputedStyle(document.body).overflow, gone.style.cssText, gone.className,"
                   " gone.parentNode && (gone.parentNode.id || gone.parentNode.nodeName),"
                   " gone.getRootNode() === document];"),
              json({nullptr, nullptr, "", "visible", before[0], before[1], c.parent_after, c.in_document_after}));
    ASSERT_TRUE(window_manager_caught_up());
    EXPECT_FALSE(window_fullscreen());
  }

  // Removed while the window was still on its way to fullscreen: the request fails as for
  // an element outside the document, and the window comes back.
  SetUp();
  EXPECT_EQ(page("const player = document.getElementById('player'); const asked = player.requestFullscreen();"
                 " player.remove(); try { await asked; return 'entered'; } catch (e) { return e.name; }"),
            "TypeError");
  EXPECT_EQ(page("return [document.fullscreenElement, document.body.className, changes];"),
            json({nullptr, "", json::array()}));
  ASSERT_TRUE(window_manager_caught_up());
  EXPECT_FALSE(window_fullscreen());
}

// Requests and exits that the page does not wait for take effect in the order it made
// them: the last call decides, in the page and in the window alike.
TEST_F(FullscreenPolyfill, TheLastOfManyUnawaitedCallsWins) {
  const json home = json({"wrap", "after", "margin-top: 5px; width: 320px; height: 180px; color: red;", ""});
  struct Case {
    const char* name;
    bool start_fullscreen;
    const char* pair;  // one round of calls, made a thousand times without waiting
    json page_after;   // fullscreen element, body class, place('player')
    bool window_after;
  } cases[] = {
      {"ending with an exit", true, "calls.push(player.requestFullscreen(), document.exitFullscreen());",
       json({nullptr, "", home}), false},
      {"ending with a request", false, "calls.push(document.exitFullscreen(), player.requestFullscreen());",
       json({"player", "olto-fullscreen-active",
             {"body", nullptr, "margin-top: 5px; width: 320px; height: 180px; color: red;", "olto-fullscreen-element"}}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.start_fullscreen) {
      EXPECT_EQ(page("await document.getElementById('before').requestFullscreen(); return true;"), json(true));
      ASSERT_TRUE(wait_until(window_fullscreen));
    }
    EXPECT_EQ(page(std::string("const player = document.getElementById('player'); const calls = [];"
                               " for (let i = 0; i < 1000; i++) ") +
                   c.pair +
                   " const settled = await Promise.allSettled(calls);"
                   " return settled.filter((s) => s.status === 'fulfilled').length;"),
              json(2000));
    EXPECT_EQ(page("const e = document.fullscreenElement;"
                   " return [e && e.id, document.body.className, place('player')];"),
              c.page_after);
    ASSERT_TRUE(wait_until([&] { return window_fullscreen() == c.window_after; }));
    ASSERT_TRUE(window_manager_caught_up());
    EXPECT_EQ(window_fullscreen(), c.window_after);
    EXPECT_EQ(page("return document.getElementById('before').className;"), "") << "the first element was not put back";
  }
}

TEST_F(FullscreenPolyfill, AnEmbeddedFrameIsStyledWhereItStandsAndKeepsItsState) {
  page("document.getElementById('embed').contentWindow.state = 'playing'; return true;");
  for (const char* id : {"embed", "frame-box"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(page(std::string("await document.getElementById('") + id + "').requestFullscreen(); return true;"),
              json(true));
    ASSERT_TRUE(wait_until(window_fullscreen));
    EXPECT_EQ(page(std::string("return place('") + id + "').slice(0, 2);"),
              std::string(id) == "embed" ? json({"frame-box", nullptr}) : json({"frame-outer", nullptr}));
    EXPECT_EQ(page(std::string("return covers('") + id + "');"), json(true));
    EXPECT_EQ(page("await document.exitFullscreen(); return true;"), json(true));
    ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
  }
  spin_for(0.3);
  EXPECT_EQ(page("return [frameLoads, document.getElementById('embed').contentWindow.state];"), json({1, "playing"}));
}

TEST_F(FullscreenPolyfill, ARefusedRequestLeavesThePageAsItWas) {
  ASSERT_TRUE(shared_->load(other_->url("/player")));
  const json before = page("return place('player');");
  EXPECT_EQ(page("try { await document.getElementById('player').requestFullscreen(); return 'entered'; }"
                 " catch (e) { return String(e); }"),
            "Command plugin:window|set_fullscreen not allowed by ACL");
  EXPECT_EQ(page("return [place('player'), document.fullscreenElement, changes, document.body.className];"),
            json({before, nullptr, json::array(), ""}));
  spin_for(0.3);
  EXPECT_FALSE(window_fullscreen());
}

// A page whose policy forbids inline styles still gets the fullscreen rules, through the
// style injector's adopted sheet.
TEST_F(FullscreenPolyfill, APageThatForbidsInlineStylesStillGetsTheRules) {
  test::HttpResponse strict;
  strict.body = player_page();
  strict.headers = {{"Content-Security-Policy", "style-src 'self'"}};
  server_->add_response("/strict", strict);
  ASSERT_TRUE(shared_->load(server_->url("/strict")));
  EXPECT_EQ(page("await document.getElementById('player').requestFullscreen(); return place('player').slice(0, 2);"),
            json({"body", nullptr}));
  ASSERT_TRUE(wait_until(window_fullscreen));
  EXPECT_EQ(page("return [covers('player'), !!document.getElementById('olto-fullscreen-style'),"
                 " document.adoptedStyleSheets.length > 0];"),
            json({true, false, true}));
  EXPECT_EQ(page("await document.exitFullscreen(); return [place('player').slice(0, 2), covers('player')];"),
            json({{"wrap", "after"}, false}));
  ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
}

// A document that never gets a head (here an SVG document) still gets the API, and the
// polyfill stops waiting for the head once the document is parsed.
TEST_F(FullscreenPolyfill, ADocumentWithoutAHeadGetsTheApiAndNoEndlessWait) {
  server_->add_page("/drawing.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<script>
window.timers = 0;
const plainSetTimeout = window.setTimeout;
window.setTimeout = (...args) => { window.timers++; return plainSetTimeout(...args); };
</script><rect id="box" width="100" height="50" fill="teal"/></svg>)",
                    "image/svg+xml");
  ASSERT_TRUE(shared_->load(server_->url("/drawing.svg")));
  ASSERT_TRUE(page_holds("!!Object.getOwnPropertyDescriptor(document, 'fullscreenElement')"));
  EXPECT_EQ(page("return [document.head === undefined || document.head === null, document.fullscreenEnabled];"),
            json({true, true}));
  const json timers = page("return timers;");
  spin_for(0.5);
  EXPECT_EQ(page("return timers;"), timers) << "the polyfill still polls";

  EXPECT_EQ(page("await document.getElementById('box').requestFullscreen(); return document.fullscreenElement.id;"),
            "box");
  ASSERT_TRUE(wait_until(window_fullscreen));
  EXPECT_EQ(page("await document.exitFullscreen(); return document.fullscreenElement;"), json(nullptr));
  ASSERT_TRUE(wait_until([] { return !window_fullscreen(); }));
}

}  // namespace
}  // namespace olto::test
