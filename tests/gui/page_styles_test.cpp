// The program's own CSS in its pages: the style injector (also under a content security
// policy that forbids inline styles), the page styles of every page, and the drag strip of
// windows without decorations. In the program's own window, with the real window builder's
// page scripts, on loopback pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/resources.h"
#include "shell/window.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"
#include "support/x11_window.h"
#include "support/xdotool.h"

namespace olto::test {
namespace {

using nlohmann::json;

const char* kProbePage = "<!doctype html><title>probe</title><body><p id=\"probe\">probe</p></body>";

// What an injection added: the kind of object answered, whether the probe took the colour,
// and how many style elements and adopted sheets came with it (the page styles may have
// added theirs before).
const char* kInject = R"(
  const count = () => [document.querySelectorAll('style').length, document.adoptedStyleSheets.length];
  const before = count();
  const answer = window.__OLTO_INJECT_STYLE__(css, id);
  const after = count();
  return {
    kind: answer instanceof HTMLStyleElement ? 'element' : answer instanceof CSSStyleSheet ? 'sheet' : String(answer),
    colour: getComputedStyle(document.getElementById('probe')).color,
    styleElements: after[0] - before[0],
    adopted: after[1] - before[1],
  };)";

std::string inject(const std::string& css, const json& id) {
  return "const css = " + json(css).dump() + "; const id = " + id.dump() + ";" + kInject;
}

const char* kRed = "rgb(255, 0, 0)";
const char* kBlack = "rgb(0, 0, 0)";

class PageStyles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/plain", kProbePage);
    test::HttpResponse strict;
    strict.body = kProbePage;
    strict.headers = {{"Content-Security-Policy", "style-src 'self'"}};
    server_->add_response("/strict", strict);
    shared_ = std::make_unique<ProgramWindow>(server_->url("/plain"));
    ASSERT_EQ(shared_->error(), "");
  }
  static void TearDownTestSuite() {
    immersive_.reset();
    shared_.reset();
    server_.reset();
    window_manager_.reset();
  }

  static json page(ProgramWindow& window, const std::string& body) { return page_answer(window.view(), body); }

  static ProgramWindow& window_on(const std::string& path) {
    EXPECT_TRUE(shared_->load(server_->url(path)));
    return *shared_;
  }

  // A window without decorations, made on first use and shared.
  static ProgramWindow& immersive_window() {
    if (!immersive_) {
      ProgramWindowOptions options;
      options.configured_url = server_->url("/plain");
      options.configure = [](WindowConfig& w) { w.hide_window_decorations = true; };
      immersive_ = std::make_unique<ProgramWindow>(options);
      EXPECT_EQ(immersive_->error(), "");
    }
    return *immersive_;
  }

  // The centre of the first element `selector` finds, on the screen.
  static Result<std::pair<int, int>> screen_point(ProgramWindow& window, const std::string& selector) {
    if (!wait_until([&] { return gtk_widget_get_mapped(window.toplevel()); })) return make_error("window never mapped");
    json centre = page(window, "const r = document.querySelector(" + json(selector).dump() +
                                   ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    if (!centre.is_array()) return make_error("no element " + selector);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(window.view()), window.toplevel(), centre[0].get<int>(),
                                          centre[1].get<int>(), &x, &y)) {
      return make_error("the webview is not inside the window");
    }
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window.toplevel()), &origin_x, &origin_y);
    return std::pair{origin_x + x, origin_y + y};
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<ProgramWindow> immersive_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<ProgramWindow> shared_;
};

std::unique_ptr<test::WindowManager> PageStyles::window_manager_;
std::unique_ptr<test::TestHttpServer> PageStyles::server_;
std::unique_ptr<ProgramWindow> PageStyles::shared_;
std::unique_ptr<ProgramWindow> PageStyles::immersive_;

TEST_F(PageStyles, AnIdentifierIsAppliedOnce) {
  for (const char* path : {"/plain", "/strict"}) {
    SCOPED_TRACE(path);
    ProgramWindow& window = window_on(path);
    EXPECT_EQ(page(window, inject("#probe { color: red }", "probe-style"))["colour"], json(kRed));
    json again = page(window, inject("#probe { color: blue }", "probe-style"));
    EXPECT_EQ(again, json({{"kind", std::string(path) == "/plain" ? "element" : "sheet"},
                           {"colour", kRed},
                           {"styleElements", 0},
                           {"adopted", 0}}));
    EXPECT_EQ(page(window, R"(
      const one = window.__OLTO_INJECT_STYLE__('#probe { color: green }', 'same');
      return one === window.__OLTO_INJECT_STYLE__('#probe { color: blue }', 'same');)"),
              json(true));
  }
}

TEST_F(PageStyles, AnInlineStyleGoesInAsAStyleElement) {
  ProgramWindow& window = window_on("/plain");
  EXPECT_EQ(page(window, inject("#probe { color: red }", "probe-style")),
            json({{"kind", "element"}, {"colour", kRed}, {"styleElements", 1}, {"adopted", 0}}));
  EXPECT_EQ(page(window, "return document.getElementById('probe-style').parentNode === document.head;"), json(true));
  // Without an identifier every call adds its own.
  EXPECT_EQ(page(window, inject("#probe { color: blue }", nullptr))["styleElements"], json(1));
}

// Where the page's policy refuses inline styles, the rules still apply through an adopted
// sheet; CSS with an import rule cannot go that way (a constructed sheet drops imports),
// so it stays in its blocked element.
TEST_F(PageStyles, UnderAStrictPolicyStylesGoInAsAnAdoptedSheet) {
  struct Case {
    std::string css;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"#probe { color: red }", true},
      {"/* @import url(x.css); */ #probe { color: red }", true},
      {"#probe::after { content: \"@import\" } #probe { color: red }", true},
      {"#probe::after { content: '@import \\' x' } #probe { color: red }", true},
      {"@importer-not; #probe { color: red }", true},
      {"@import url(/x.css); #probe { color: red }", false},
      {"@IMPORT url(/x.css); #probe { color: red }", false},
      {"@\\69mport url(/x.css); #probe { color: red }", false},
      {"@\\000069 mport url(/x.css); #probe { color: red }", false},
      {"@im\\port url(/x.css); #probe { color: red }", false},
      {"/* open */ @import url(/x.css); #probe { color: red }", false},
      // A stray quote does not hide what follows it.
      {"#probe { color: red } \"\n@import url(/x.css);", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    ProgramWindow& window = window_on("/strict");
    json result = page(window, inject(c.css, "probe-style"));
    if (c.adopted) {
      EXPECT_EQ(result, json({{"kind", "sheet"}, {"colour", kRed}, {"styleElements", 0}, {"adopted", 1}}));
    } else {
      EXPECT_EQ(result, json({{"kind", "element"}, {"colour", kBlack}, {"styleElements", 1}, {"adopted", 0}}));
    }
  }
}

// A sheet the page took out of its adopted list is forgotten, so the identifier applies
// again; a page's own element with the identifier is answered as it is.
TEST_F(PageStyles, ARemovedSheetIsAppliedAgainAndAPageElementIsKept) {
  ProgramWindow& window = window_on("/strict");
  EXPECT_EQ(page(window, inject("#probe { color: red }", "probe-style"))["kind"], json("sheet"));
  EXPECT_EQ(page(window, "document.adoptedStyleSheets = []; return true;"), json(true));
  EXPECT_EQ(page(window, inject("#probe { color: red }", "probe-style")),
            json({{"kind", "sheet"}, {"colour", kRed}, {"styleElements", 0}, {"adopted", 1}}));
  EXPECT_EQ(page(window, inject("#probe { color: blue }", "probe")),
            json({{"kind", "[object HTMLParagraphElement]"}, {"colour", kRed}, {"styleElements", 0}, {"adopted", 0}}));
}

TEST_F(PageStyles, ASecondRunKeepsTheFirstInjector) {
  ProgramWindow& window = window_on("/plain");
  auto script = shell::embedded_text("/olto/inject/inject_style.js");
  ASSERT_TRUE(script.ok()) << script.error();
  EXPECT_EQ(page(window, "const first = window.__OLTO_INJECT_STYLE__; (0, eval)(" + json(*script).dump() +
                             "); return first === window.__OLTO_INJECT_STYLE__;"),
            json(true));
}

// The site table's rules reach a site and its subdomains, not a host that merely ends with
// the same letters. The pages come through the loopback server as a proxy.
TEST_F(PageStyles, SiteRulesFollowTheHostName) {
  struct Case {
    std::string host;
    bool site_rules;
  };
  const std::vector<Case> cases = {
      {"chat.corvanta.com", true},
      {"corvanta.com", true},
      {"eu.chat.corvanta.com", true},
      {"notcorvanta.com", false},
      {"corvanta.com.example", false},
  };
  server_->add_page("/site", "<!doctype html><title>site</title><body><div class=\"download-app-banner\">get the app</div></body>");
  ProgramWindowOptions options;
  options.configured_url = "http://chat.corvanta.com/site";
  options.proxy_url = server_->origin();
  ProgramWindow window(options);
  ASSERT_EQ(window.error(), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(window.load("http://" + c.host + "/site"));
    EXPECT_EQ(page(window, R"(
      const banner = getComputedStyle(document.querySelector('.download-app-banner')).display;
      const style = document.getElementById('olto-content-style').textContent;
      return [banner, style.startsWith('html::-webkit-scrollbar { display: none !important; }')];)"),
              json({c.site_rules ? "none" : "block", true}));
  }
}

// Every page gets the hidden root scrollbar; only a window without decorations gets the drag
// strip and its rules.
TEST_F(PageStyles, EveryPageGetsTheContentStyleAndOnlyImmersiveWindowsTheStrip) {
  const char* kStyles = R"(
    const strip = document.getElementById('olto-top-dom');
    const look = strip && getComputedStyle(strip);
    return {
      content: !!document.getElementById('olto-content-style'),
      rules: !!document.getElementById('olto-top-padding-style'),
      strip: look ? [look.position, look.top, look.height, look.width === innerWidth + 'px', look.zIndex] : null,
    };)";
  ProgramWindow& plain = window_on("/plain");
  EXPECT_EQ(page(plain, kStyles), json({{"content", true}, {"rules", false}, {"strip", nullptr}}));

  ProgramWindow& immersive = immersive_window();
  for (const char* path : {"/plain", "/strict"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(immersive.load(server_->url(path)));
    json styles = page(immersive, kStyles);
    EXPECT_EQ(styles["strip"], json({"fixed", "0px", "20px", true, "99999"}));
    // Under the strict policy the rules are in adopted sheets, not elements.
    EXPECT_EQ(styles["content"], std::string(path) == "/plain");
  }
}

// Pressing the strip and moving the pointer moves the window, as its title bar would; a
// double click makes it fullscreen and back.
TEST_F(PageStyles, TheDragStripMovesTheWindow) {
  ProgramWindow& window = immersive_window();
  ASSERT_TRUE(window.load(server_->url("/plain")));
  GtkWidget* toplevel = window.toplevel();
  auto origin = [&] {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &x, &y);
    return std::pair{x, y};
  };
  auto strip = screen_point(window, "#olto-top-dom");
  ASSERT_TRUE(strip.ok()) << strip.error();
  const auto before = origin();
  auto [x, y] = *strip;
  ASSERT_TRUE(run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(toplevel)), "mousemove", "--sync",
                           std::to_string(x), std::to_string(y), "mousedown", "1"})
                  .ok());
  // The move begins once the window manager has the request; keep moving the pointer in
  // small steps until the window has followed it well away.
  bool moved = false;
  for (int step = 1; step <= 400 && !moved; ++step) {
    ASSERT_TRUE(run_xdotool({"mousemove", "--sync", std::to_string(x + step), std::to_string(y + step / 2)}).ok());
    moved = wait_until([&] { return origin().first - before.first >= 60; }, 0.02);
  }
  ASSERT_TRUE(run_xdotool({"mouseup", "1"}).ok());
  EXPECT_TRUE(moved);
  spin_for(0.1);
  const auto dropped = origin();
  EXPECT_GT(dropped.second, before.second);

  // Released: the pointer moves on alone.
  ASSERT_TRUE(run_xdotool({"mousemove_relative", "--sync", "60", "60"}).ok());
  spin_for(0.2);
  EXPECT_EQ(origin(), dropped);
}

TEST_F(PageStyles, ADoubleClickOnTheStripTogglesFullscreen) {
  ProgramWindow& window = immersive_window();
  ASSERT_TRUE(window.load(server_->url("/plain")));
  auto is_fullscreen = [&] {
    auto state = shell::window_is_fullscreen(window.window());
    return state.ok() && *state;
  };
  for (bool expected : {true, false}) {
    SCOPED_TRACE(expected ? "into fullscreen" : "out of fullscreen");
    auto strip = screen_point(window, "#olto-top-dom");
    ASSERT_TRUE(strip.ok()) << strip.error();
    // Each round somewhere else on the strip: presses at one spot soon after a double click
    // would count on as a triple click.
    const int x = strip->first - (expected ? 0 : 200);
    // Both clicks reach the program before it turns its event loop again, so the first
    // press's drag request arrives after the button is up: it must not start a move that
    // would swallow the next round's presses.
    ASSERT_TRUE(run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(window.toplevel())), "mousemove",
                             "--sync", std::to_string(x), std::to_string(strip->second), "click", "--repeat", "2",
                             "--delay", "80", "1"})
                    .ok());
    EXPECT_TRUE(wait_until([&] { return is_fullscreen() == expected; }));
    // The page has its new size before the next round aims at the strip.
    EXPECT_TRUE(wait_until([&] { return page(window, "return innerWidth === screen.width;") == json(expected); }));
  }
}

}  // namespace
}  // namespace olto::test
