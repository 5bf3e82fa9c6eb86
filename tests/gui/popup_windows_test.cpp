// Windows that pages ask for, in the program's own window: real window.open calls and link
// clicks on loopback pages of two origins (127.0.0.1 and localhost), the popup's place and
// size read back from the X server, its title, its label and configuration read back from
// its page, and opener and popup talking to each other.
//
// The pages keep the engine's own window.open from before the page scripts set up, so what
// reaches the native side is what the page asked for, whatever the page-side routing does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/unclicked_windows.h"
#include "app/window.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/x11_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

constexpr const char* kKeepEngineOpen = "<script>window.engineOpen = window.open;</script>";

std::string opener_page() {
  return std::string("<!doctype html><title>opener</title>") + kKeepEngineOpen + R"(
<script>
window.received = [];
window.addEventListener('message', (e) => window.received.push({ data: e.data, origin: e.origin }));
</script>
<p style="margin-top: 200px"><a id="named" href="about:blank" target="chat-room">named target</a></p>)";
}

// No title of its own: the window keeps the requested host until the page names itself.
constexpr const char* kPopupPage = R"(<!doctype html><script>
window.received = [];
window.addEventListener('message', (e) => window.received.push({ data: e.data, origin: e.origin }));
</script><p>popup</p>
<button id="open" style="width:200px;height:40px" onclick="window.open('about:blank');">open</button>)";

class PopupWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    opener_server_ = std::make_unique<TestHttpServer>();
    opener_server_->add_page("/opener", opener_page());
    popup_server_ = std::make_unique<TestHttpServer>();
    popup_server_->add_page("/popup", kPopupPage);
  }
  static void TearDownTestSuite() {
    opener_server_.reset();
    popup_server_.reset();
  }

  // The main window on the opener page; no header bar, so the X window is the page's size.
  static std::unique_ptr<ProgramWindow> open_main(bool new_window) {
    ProgramWindowOptions options;
    options.configured_url = opener_server_->url("/opener");
    options.configure = [new_window](WindowConfig& w) {
      w.new_window = new_window;
      w.hide_window_decorations = true;
    };
    auto window = std::make_unique<ProgramWindow>(options);
    EXPECT_EQ(window->error(), "");
    return window;
  }

  // The popup page's address on the second origin.
  static std::string popup_url() {
    return "http://localhost:" + std::to_string(popup_server_->port()) + "/popup";
  }

  static std::optional<shell::WebviewWindow> wait_for_window(const ProgramWindow& main, const std::string& label) {
    std::optional<shell::WebviewWindow> found;
    wait_until([&] { return (found = shell::app_get_webview_window(main.app(), label)).has_value(); });
    return found;
  }

  static WebKitWebView* view_of(const shell::WebviewWindow& window) {
    WebKitWebView* view = nullptr;
    (void)shell::webview_with_native(window, [&](WebKitWebView* v) { view = v; });
    return view;
  }

  // Runs `body` in the page once it has finished loading `path`.
  static json in_page(WebKitWebView* view, const std::string& path, const std::string& body) {
    json value;
    bool ready = wait_until([&] {
      auto state = run_in_page(view, "return location.pathname + ' ' + document.readyState;");
      return state.ok() && *state == json(path + " complete");
    });
    EXPECT_TRUE(ready) << "never showed " << path;
    auto result = run_in_page(view, body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // The window label the page reads from the shell once its channel is ready.
  static json label_seen_by(WebKitWebView* view) {
    return await_page_value(view, "return window.__SHELL_INTERNALS__.metadata.currentWindow.label || null;");
  }

  static std::size_t window_count(const ProgramWindow& main) { return shell::app_webview_windows(main.app()).size(); }

  static inline std::unique_ptr<TestHttpServer> opener_server_;
  static inline std::unique_ptr<TestHttpServer> popup_server_;
};

TEST_F(PopupWindows, ASizedRequestOpensAShownPopupOfThatSizeAndPlaceThatTalksWithItsOpener) {
  auto main = open_main(/*new_window=*/false);
  ASSERT_EQ(in_page(main->view(), "/opener", "window.popup = window.engineOpen('" + popup_url() +
                                                  "', 'signin', 'width=420,height=310,left=30,top=40'); return true;"),
            json(true));

  auto popup = wait_for_window(*main, "olto-popup-1");
  ASSERT_TRUE(popup);
  EXPECT_EQ(*shell::window_is_visible(*popup), true);  // shown at once, before its page loaded
  EXPECT_EQ(*shell::window_title(*popup), "localhost");
  auto toplevel = shell::window_gtk_window(*popup);
  ASSERT_TRUE(toplevel.ok());
  // Read once the X server has the window where the page asked for it (or the guard ran out).
  Result<X11Geometry> geometry = make_error("never realized");
  wait_until([&] {
    if (!gtk_widget_get_realized(GTK_WIDGET(*toplevel))) return false;
    geometry = x11_geometry(x11_window_id(GTK_WIDGET(*toplevel)));
    return geometry.ok() && geometry->width == 420 && geometry->height == 310 && geometry->x == 30 && geometry->y == 40;
  });
  ASSERT_TRUE(geometry.ok()) << geometry.error();
  EXPECT_EQ(geometry->width, 420);
  EXPECT_EQ(geometry->height, 310);
  EXPECT_EQ(geometry->x, 30);
  EXPECT_EQ(geometry->y, 40);

  WebKitWebView* view = view_of(*popup);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(in_page(view, "/popup", "return [innerWidth, innerHeight, window.oltoConfig.page_popup];"),
            json::array({420, 310, true}));
  EXPECT_EQ(label_seen_by(view), json("olto-popup-1"));
  EXPECT_EQ(label_seen_by(main->view()), json("olto"));
  EXPECT_EQ(in_page(main->view(), "/opener", "return 'page_popup' in window.oltoConfig;"), json(false));

  // Both ways across the two origins.
  std::string opener_origin = opener_server_->origin();
  std::string popup_origin = "http://localhost:" + std::to_string(popup_server_->port());
  ASSERT_TRUE(run_in_page(view, "window.opener.postMessage('from popup', '*'); return true;").ok());
  ASSERT_TRUE(run_in_page(main->view(), "window.popup.postMessage('from opener', '" + popup_origin + "'); return true;").ok());
  EXPECT_TRUE(wait_until([&] {
    auto got = run_in_page(main->view(), "return window.received;");
    return got.ok() && *got == json::array({{{"data", "from popup"}, {"origin", popup_origin}}});
  }));
  EXPECT_TRUE(wait_until([&] {
    auto got = run_in_page(view, "return window.received;");
    return got.ok() && *got == json::array({{{"data", "from opener"}, {"origin", opener_origin}}});
  }));

  // The page names itself: a blank title changes nothing, any other is taken (the engine
  // itself strips the white space around a document title).
  ASSERT_TRUE(run_in_page(view, "document.title = '   '; return true;").ok());
  spin_for(0.3);
  EXPECT_EQ(*shell::window_title(*popup), "localhost");
  ASSERT_TRUE(run_in_page(view, "document.title = '  Signed in  '; return true;").ok());
  EXPECT_TRUE(wait_until([&] {
    auto title = shell::window_title(*popup);
    return title.ok() && *title == "Signed in";
  })) << *shell::window_title(*popup);

  // The popup closes itself; its opener's page lives on in the shared web process.
  ASSERT_TRUE(run_in_page(view, "setTimeout(() => window.close(), 0); return true;").ok());
  EXPECT_TRUE(wait_until([&] { return !popup->is_open(); }));
  EXPECT_EQ(in_page(main->view(), "/opener", "return window.popup.closed;"), json(true));
  EXPECT_EQ(window_count(*main), 1u);
}

TEST_F(PopupWindows, WithoutNewWindowsOnlySizedAndBlankRequestsAreTaken) {
  auto main = open_main(/*new_window=*/false);
  struct Case {
    std::string url;
    std::string features;
    bool taken;
  };
  const Case cases[] = {
      {popup_url(), "", false},
      {popup_url(), "width=300,height=200", true},
      {"about:blank", "", true},
      {"about:blank?x=1#top", "", true},
      {"ABOUT:blank", "", true},  // the scheme is read in any case, the path is not
      {"about:BLANK", "", false},
  };
  int taken = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.features);
    ASSERT_EQ(in_page(main->view(), "/opener", "window.last = window.engineOpen('" + c.url + "', '', '" +
                                                    c.features + "'); return window.last !== null;"),
              json(true));
    if (c.taken) {
      auto popup = wait_for_window(*main, "olto-popup-" + std::to_string(++taken));
      ASSERT_TRUE(popup);
      EXPECT_EQ(*shell::window_is_visible(*popup), true);
      ASSERT_TRUE(shell::window_close(*popup).ok());
      EXPECT_TRUE(wait_until([&] { return !popup->is_open(); }));
    } else {
      EXPECT_TRUE(wait_until([&] {
        auto closed = run_in_page(main->view(), "return window.last.closed;");
        return closed.ok() && *closed == json(true);
      }));
      EXPECT_EQ(window_count(*main), 1u);
    }
  }
}

TEST_F(PopupWindows, PopupsAndExtraWindowsCountOnOneCounter) {
  auto main = open_main(/*new_window=*/false);
  ASSERT_EQ(in_page(main->view(), "/opener", "window.engineOpen('about:blank'); return true;"), json(true));
  ASSERT_TRUE(wait_for_window(*main, "olto-popup-1"));
  open_new_window(main->app());
  ASSERT_TRUE(wait_for_window(*main, "olto-2"));
  ASSERT_EQ(in_page(main->view(), "/opener", "window.engineOpen('about:blank'); return true;"), json(true));
  ASSERT_TRUE(wait_for_window(*main, "olto-popup-3"));
}

TEST_F(PopupWindows, AClickOnALinkWithANamedTargetOpensAPopupWhenNewWindowsAreOn) {
  auto main = open_main(/*new_window=*/true);
  ASSERT_EQ(in_page(main->view(), "/opener",
                    "document.getElementById('named').href = '" + popup_url() + "'; return true;"),
            json(true));
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#named", MouseButton::left).ok());
  auto popup = wait_for_window(*main, "olto-popup-1");
  ASSERT_TRUE(popup);
  WebKitWebView* view = view_of(*popup);
  EXPECT_EQ(in_page(view, "/popup", "return [window.name, window.oltoConfig.page_popup];"),
            json::array({"chat-room", true}));
  EXPECT_EQ(*shell::window_title(*popup), "localhost");
  // A popup's own request follows the same rules, and a popup of another site opens a window
  // only for a press on its page.
  EXPECT_EQ(in_page(view, "/popup", "return window.open('about:blank');"), json(nullptr));
  auto toplevel = shell::window_gtk_window(*popup);
  ASSERT_TRUE(toplevel.ok());
  ASSERT_TRUE(click_element(GTK_WIDGET(*toplevel), view, "#open", MouseButton::left).ok());
  EXPECT_TRUE(wait_for_window(*main, "olto-popup-2"));
}

// ---- windows without a click ------------------------------------------------------------
// A page may open kUnclickedBurst windows at once without a click, then kUnclickedPerSecond
// a second, never more than kUnclickedOpen open; the rest get null. However long the loop
// takes, no more than kUnclickedOpen are ever open.
TEST_F(PopupWindows, AThousandUnclickedRequestsInALoopOpenNoMoreThanTheLimitAndThePageLivesOn) {
  // Script that a test runs in a page counts as the user's own for a few seconds, so the page
  // starts its loop on its own once that has passed, and reports through its title. The loop
  // holds the page until it ends; the test waits for that, however long it takes.
  opener_server_->add_page("/flood", std::string("<!doctype html><title>flood</title>") + kKeepEngineOpen + R"(<script>
window.addEventListener('load', () => {
  const wait = setInterval(() => {
    if (navigator.userActivation.isActive) return;
    clearInterval(wait);
    window.many = [];
    for (let i = 0; i < 1000; i++) window.many.push(window.engineOpen('about:blank', '', 'width=200,height=150'));
    document.title = 'opened ' + window.many.filter((w) => w !== null).length;
  }, 100);
});
</script>)");
  auto main = open_main(/*new_window=*/false);
  ASSERT_TRUE(main->load(opener_server_->url("/flood")));
  std::string title;
  ASSERT_TRUE(wait_until([&] {
    const char* now = webkit_web_view_get_title(main->view());
    title = now ? now : "";
    return title.rfind("opened ", 0) == 0;
  }, 600)) << title;
  int opened = std::stoi(title.substr(7));
  EXPECT_GE(opened, kUnclickedBurst);
  EXPECT_LE(opened, kUnclickedOpen);
  EXPECT_TRUE(wait_until([&] { return window_count(*main) == 1u + opened; }, 120)) << window_count(*main);
  EXPECT_LE(window_count(*main), 1u + kUnclickedOpen);
  ASSERT_TRUE(run_in_page(main->view(), "window.many.forEach((w) => w && w.close()); return true;").ok());
  EXPECT_TRUE(wait_until([&] { return window_count(*main) == 1; }, 120)) << window_count(*main);
  EXPECT_EQ(in_page(main->view(), "/flood", "return document.title;"), json(title));
}

TEST_F(PopupWindows, APopupThatClosesItselfWhileLoadingLeavesNothingBehind) {
  popup_server_->add_page("/closing", "<!doctype html><script>window.close();</script><p>gone</p>");
  auto main = open_main(/*new_window=*/false);
  std::string url = "http://localhost:" + std::to_string(popup_server_->port()) + "/closing";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(run_in_page(main->view(), "window.engineOpen('" + url + "', '', 'width=300,height=200'); return true;").ok());
  }
  // Every one that got built has gone again; none is left half-made.
  EXPECT_TRUE(wait_until([&] {
    int served = 0;
    for (const auto& request : popup_server_->requests()) served += request.path == "/closing";
    return served == 5 && window_count(*main) == 1;
  })) << window_count(*main);
  spin_for(0.5);
  EXPECT_EQ(window_count(*main), 1u);
  EXPECT_EQ(in_page(main->view(), "/opener", "return document.title;"), json("opener"));
}

}  // namespace
}  // namespace olto::test
