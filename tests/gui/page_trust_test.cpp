// What a page may and may not do to the desktop and to the app's windows, tried as a hostile
// page would in the program's own window: pages on two loopback origins (the app's site on
// 127.0.0.1, "another site" on localhost), the stand-in default handler, real clicks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/last_url.h"
#include "app/unclicked_windows.h"
#include "app/window.h"
#include "lib/lifecycle.h"
#include "shell/paths.h"
#include "shell/real_presses.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/recording_opener.h"
#include "support/two_sites.h"
#include "support/xdotool.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The loads of a view's main frame while it lives: those that started (their main resource),
// those stopped once under way, and the pages committed.
class MainFrameLoads {
 public:
  explicit MainFrameLoads(WebKitWebView* view)
      : view_(view),
        started_(g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource), this)),
        failed_(g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &stopped)),
        changed_(g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shown)) {}
  ~MainFrameLoads() {
    g_signal_handler_disconnect(view_, started_);
    g_signal_handler_disconnect(view_, failed_);
    g_signal_handler_disconnect(view_, changed_);
  }
  MainFrameLoads(const MainFrameLoads&) = delete;
  MainFrameLoads& operator=(const MainFrameLoads&) = delete;

  std::vector<std::string> started;
  std::vector<std::string> stopped;
  std::vector<std::string> shown;

 private:
  static void on_resource(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self) {
    if (resource == webkit_web_view_get_main_resource(view)) {
      static_cast<MainFrameLoads*>(self)->started.push_back(webkit_uri_request_get_uri(request));
    }
  }
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back(uri);
    return FALSE;
  }
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
  }

  WebKitWebView* view_;
  gulong started_;
  gulong failed_;
  gulong changed_;
};

bool has_prefix(const std::vector<std::string>& uris, const std::string& prefix) {
  return std::any_of(uris.begin(), uris.end(), [&](const std::string& uri) { return uri.rfind(prefix, 0) == 0; });
}

class PageTrust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    opened_record_ = install_recording_opener({"http", "https", "mailto", "tel"});
    sites_ = std::make_unique<TwoSites>();
    app_site_ = &sites_->app_site();
    other_site_ = &sites_->other_site();
  }
  static void TearDownTestSuite() { sites_.reset(); }
  void SetUp() override { fs::remove(opened_record_); }

  static std::string other_origin() { return sites_->other_origin(); }
  static std::string fill(std::string text) { return sites_->fill(std::move(text)); }

  static std::unique_ptr<ProgramWindow> open_main(const std::string& path,
                                                  std::function<void(WindowConfig&)> configure = nullptr,
                                                  bool program_commands = false) {
    return sites_->open_main(path, std::move(configure), program_commands);
  }

  static std::vector<std::string> opened_lines() {
    std::ifstream record(opened_record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    return lines;
  }

  static std::string address_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
  }

  static std::size_t window_count(const ProgramWindow& main) { return shell::app_webview_windows(main.app()).size(); }

  // Opens the main window on `path` and waits for its page to put what it found in its
  // title, as a JSON array: that array (null if it never did), and what the program wrote to
  // standard error meanwhile.
  static std::pair<json, std::string> findings_of(const std::string& path) {
    ::testing::internal::CaptureStderr();
    auto main = open_main(path);
    bool done = wait_until([&] {
      const char* title = webkit_web_view_get_title(main->view());
      return title && title[0] == '[';
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    return {done ? json::parse(webkit_web_view_get_title(main->view())) : json(), printed};
  }

  static json page(const ProgramWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    return result.ok() ? *result : json(result.error());
  }

  static inline fs::path opened_record_;
  static inline std::unique_ptr<TwoSites> sites_;
  static inline TestHttpServer* app_site_ = nullptr;
  static inline TestHttpServer* other_site_ = nullptr;
};

// ---- frames ---------------------------------------------------------------------------------

TEST_F(PageTrust, AForeignFramesUnclickedLinksOpenNothingWhileAClickInItOpensItsLinkOnce) {
  // Script that a test runs in a page counts as the user's own, so the test reads the page
  // through its title alone. The page tells its advertisement to go once no user activation
  // is left; the advertisement then tries without a click: a hundred link messages, mail
  // compose windows and an external window.open. It fills its frame with one link.
  other_site_->add_page("/ad", fill(R"html(<!doctype html><body style="margin:0">
<a id="ad" href="{other}/landing" style="display:block;width:400px;height:200px">advertisement</a>
<script>
window.addEventListener('message', (e) => {
  if (e.data !== 'go') return;
  for (let i = 0; i < 100; i++) parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/spam/' + i }, '*');
  for (let i = 0; i < 10; i++) parent.postMessage({ type: 'olto:frame-external-link', url: 'mailto:spam' + i + '@example.com' }, '*');
  window.open('{other}/spam-open');
  parent.postMessage('ad done', '*');
});
</script></body>)html"));
  app_site_->add_page("/framed", fill(R"html(<!doctype html><title>framed</title><body style="margin:0">
<iframe id="frame" src="{other}/ad" style="display:block;border:0;width:400px;height:200px"></iframe>
<script>
window.addEventListener('message', (e) => { if (e.data === 'ad done') document.title = 'ad done'; });
window.addEventListener('load', () => {
  const wait = setInterval(() => {
    if (navigator.userActivation.isActive) return;
    clearInterval(wait);
    document.getElementById('frame').contentWindow.postMessage('go', '*');
  }, 100);
});
</script></body>)html"));
  auto main = open_main("/framed");
  ASSERT_TRUE(wait_until([&] {
    const char* title = webkit_web_view_get_title(main->view());
    return title && std::string(title) == "ad done";
  }, 60));

  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#frame", MouseButton::left).ok());
  // The click's link comes after every message the frame posted before it.
  ASSERT_TRUE(wait_until([&] { return !opened_lines().empty(); }));
  spin_for(0.3);
  EXPECT_EQ(opened_lines(), std::vector<std::string>{other_origin() + "/landing"});
  EXPECT_EQ(address_of(main->view()), app_site_->url("/framed"));
  EXPECT_EQ(window_count(*main), 1u);
}

// A foreign frame that posts a link every 50 ms, a foreign frame whose button posts a hundred,
// and a frame that is one link, beside the app's own content and an input.
TEST_F(PageTrust, OnePressInAFrameOpensOneOfItsLinksAndPressesOnTheAppsContentOpenNone) {
  other_site_->add_page("/flood", fill(R"html(<!doctype html><body><script>
let sent = 0;
setInterval(() => {
  parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/flood/' + sent }, '*');
  parent.postMessage({ flooded: ++sent }, '*');
}, 50);
</script></body>)html"));
  other_site_->add_page("/button", fill(R"html(<!doctype html><body style="margin:0">
<button id="b" style="display:block;width:300px;height:80px" onclick="
  for (let i = 0; i < 100; i++) parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/button/' + i }, '*');
  parent.postMessage({ posted: true }, '*');">click here</button></body>)html"));
  other_site_->add_page("/link", fill(R"html(<!doctype html><body style="margin:0">
<a href="{other}/landing" style="display:block;width:300px;height:80px">landing</a></body>)html"));
  app_site_->add_page("/frames", fill(std::string("<!doctype html><title>0</title><script>") + kKeyMarkerWatcher +
                                      R"html(</script><body style="margin:0">
<div id="content" style="width:300px;height:80px">the app's own content</div>
<input id="field" style="display:block;width:300px;height:30px">
<iframe id="flood" src="{other}/flood" style="display:block;border:0;width:300px;height:80px"></iframe>
<iframe id="button" src="{other}/button" style="display:block;border:0;width:300px;height:80px"></iframe>
<iframe id="link" src="{other}/link" style="display:block;border:0;width:300px;height:80px"></iframe>
<script>
window.posted = false;
window.addEventListener('message', (e) => {
  if (e.data && e.data.flooded) document.title = String(e.data.flooded);
  if (e.data && e.data.posted) window.posted = true;
});
</script></body>)html"));
  auto main = open_main("/frames");
  auto flooded = [&] {
    const char* title = webkit_web_view_get_title(main->view());
    return title ? std::atoi(title) : 0;
  };
  // Waits until the flood has gone on for another second or so: its links have had every
  // chance to be opened.
  auto flood_goes_on = [&] {
    int from = flooded();
    ASSERT_TRUE(wait_until([&] { return flooded() >= from + 20; }));
  };
  ASSERT_TRUE(wait_until([&] { return flooded() > 0; }, 60));

  // Presses on the app's own content: a click, and typing with spaces and Enter.
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#content", MouseButton::left).ok());
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#field", MouseButton::left).ok());
  ASSERT_TRUE(main->keys().press({"h", "i", "space", "t", "h", "e", "r", "e", "space", "Return", "Return"}).ok());
  flood_goes_on();
  EXPECT_EQ(opened_lines(), std::vector<std::string>{});

  // One press on the button that posts a hundred: one of them.
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#button", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return page(*main, "return window.posted;") == json(true); }));
  ASSERT_TRUE(wait_until([&] { return !opened_lines().empty(); }));
  // A real click on a frame's link opens it, once.
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#link", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return opened_lines().size() >= 2; }));
  flood_goes_on();
  EXPECT_EQ(opened_lines(), (std::vector<std::string>{other_origin() + "/button/0", other_origin() + "/landing"}));
  EXPECT_EQ(window_count(*main), 1u);
}

TEST_F(PageTrust, EnterOnAButtonOfAFrameReachedWithTheKeyboardOpensItsLink) {
  // A click on the frame's first button (its press is spent on that button's link), then Tab
  // to the second and Enter.
  other_site_->add_page("/key-frame", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:80px"
        onclick="parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/by-click' }, '*')">first</button>
<button onclick="parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/by-key' }, '*')">second</button>
</body>)html"));
  app_site_->add_page("/keys", fill(std::string("<!doctype html><title>keys</title><script>") + kKeyMarkerWatcher +
                                    R"html(</script><body style="margin:0"><input id="field">
<iframe id="frame" src="{other}/key-frame" style="display:block;border:0;width:300px;height:80px"></iframe></body>)html"));
  auto main = open_main("/keys");
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#field", MouseButton::left).ok());
  ASSERT_TRUE(main->keys().send_keys({"space", "Return"}).ok());
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#frame", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return opened_lines().size() == 1; }));
  ASSERT_TRUE(main->keys().send_keys({"Tab", "Return"}).ok());
  ASSERT_TRUE(wait_until([&] { return opened_lines().size() == 2; }));
  EXPECT_EQ(opened_lines(), (std::vector<std::string>{other_origin() + "/by-click", other_origin() + "/by-key"}));
}

// Presses that land beside a foreign frame, on it only as far as its rectangle goes, or in a
// frame of the app's own site around it. The frame under test (the trap) posts one of its
// links every 100 ms and at every key it sees, so that any press it were credited with
// would open one. Each page ends with a sentinel frame whose real link a real click opens
// last: once it is recorded, whatever the case opened has been recorded before it.
TEST_F(PageTrust, APressBuysAFrameALinkOnlyWhereItLandedInThatFrame) {
  other_site_->add_page("/trap", fill(R"html(<!doctype html><body style="margin:0">
<input id="field" style="display:block;width:250px;height:30px"><p>an advertisement</p>
<script>
let sent = 0;
const post = () => top.postMessage({ type: 'olto:frame-external-link', url: '{other}/trap/' + sent++ }, '*');
setInterval(post, 100);
let repeats = 0;
document.addEventListener('keydown', (e) => {
  post();
  if (e.repeat) repeats++;
  top.postMessage({ trapKeys: repeats }, '*');
}, true);
</script></body>)html"));
  other_site_->add_page("/sentinel", fill(R"html(<!doctype html><body style="margin:0">
<a href="{other}/sentinel-opened" style="display:block;width:300px;height:60px">sentinel</a></body>)html"));
  other_site_->add_page("/nested-link", fill(R"html(<!doctype html><body style="margin:0">
<a href="{other}/nested-opened" style="display:block;width:300px;height:60px">a link preview</a></body>)html"));
  // The top page counts the trap's posts and the repeats it saw, for the waits below. Its
  // content starts below the window's drag strip.
  const std::string head = R"html(<!doctype html><title>presses</title><script>
window.trapPosts = 0;
window.trapKeys = 0;
window.addEventListener('message', (e) => {
  if (e.data && e.data.type === 'olto:frame-external-link') window.trapPosts++;
  if (e.data && typeof e.data.trapKeys === 'number') window.trapKeys = e.data.trapKeys;
});
</script><body style="margin:0;padding-top:40px">)html";
  const std::string trap = R"html(<iframe id="trap" src="{other}/trap" style="display:block;border:0;width:280px;height:100px"></iframe>)html";
  const std::string sentinel = R"html(<iframe id="sentinel" src="{other}/sentinel" style="display:block;border:0;width:300px;height:60px"></iframe>)html";
  // A link preview scrolled half out of its list, the composer below where its hidden half
  // would be.
  app_site_->add_page("/clipped", fill(head + R"html(<div style="overflow:auto;width:300px;height:100px">
<div style="height:50px">a message</div>)html" + trap + R"html(<div style="height:300px">more messages</div></div>
<input id="composer" style="display:block;box-sizing:border-box;margin:0;width:300px;height:40px">)html" + sentinel));
  // An app menu laid over the frame; like a menu that closes once chosen from, it goes at
  // the press itself, so everything after the press finds the frame under the pointer.
  app_site_->add_page("/covered", fill(head + R"html(<div style="position:relative">)html" + trap + R"html(
<div id="menu" style="position:absolute;left:0;top:0;width:280px;height:100px;background:#eee"
     onmousedown="this.style.display = 'none'">a menu</div></div>)html" + sentinel));
  // The app's content above the frame in a list the wheel scrolls; the frame is tall enough
  // that a few turns of the wheel at once still leave it under the pointer.
  app_site_->add_page("/scrolled", fill(head + R"html(<div id="list" style="overflow:auto;width:300px;height:200px">
<div id="content" style="height:200px">the app's own content</div>
<iframe id="trap" src="{other}/trap" style="display:block;border:0;width:280px;height:600px"></iframe>
<div style="height:400px"></div></div>)html" + sentinel));
  // A frame of the app's own site with a composer, holding the trap and a link preview.
  app_site_->add_page("/outer", fill(R"html(<!doctype html><body style="margin:0">
<input id="composer" style="display:block;width:250px;height:30px"
       onkeydown="if (event.key === 'Enter') window.enters = (window.enters || 0) + 1">)html" + trap + R"html(
<iframe id="link" src="{other}/nested-link" style="display:block;border:0;width:300px;height:60px"></iframe></body>)html"));
  app_site_->add_page("/nested", fill(head + R"html(<iframe id="outer" src="/outer"
  style="display:block;border:0;width:320px;height:220px"></iframe>)html" + sentinel));
  app_site_->add_page("/held", fill(head + R"html(<input id="composer" style="display:block;width:250px;height:30px">)html" +
                                    trap + sentinel));

  auto click = [](ProgramWindow& main, const std::string& selector, const std::string& frame = "") {
    ASSERT_TRUE(click_element(main.toplevel(), main.view(), selector, MouseButton::left, ClickOptions{{}, frame}).ok())
        << selector;
  };
  struct Case {
    std::string name;
    std::string page;
    std::function<void(ProgramWindow&)> press;
    std::vector<std::string> opens;  // before the sentinel's link
    std::size_t trap_links = 0;
  };
  const std::vector<Case> cases = {
      {"a click on the composer where the frame's clipped half would be", "/clipped",
       [&](ProgramWindow& main) { click(main, "#composer"); }, {}, 0},
      {"a click on an app menu over the frame", "/covered", [&](ProgramWindow& main) { click(main, "#menu"); }, {}, 0},
      {"a click on the app's content, then the wheel brings the frame under it", "/scrolled",
       [&](ProgramWindow& main) {
         // Where the click lands, kept: the content moves away under the pointer.
         ASSERT_EQ(page(main, "const r = document.getElementById('content').getBoundingClientRect();"
                              "window.pressedAt = [r.left + r.width / 2, r.top + r.height / 2]; return true;"),
                   json(true));
         click(main, "#content");
         const std::string under = "const hit = document.elementFromPoint(...window.pressedAt);"
                                   "return !!hit && hit.id === 'trap';";
         ASSERT_TRUE(wait_until([&] {
           if (page(main, under) == json(true)) return true;
           return run_xdotool({"click", "5"}).ok() && page(main, under) == json(true);
         }));
       },
       {}, 0},
      {"a click and typing in the composer of an app frame around the frame", "/nested",
       [&](ProgramWindow& main) {
         click(main, "#composer", "#outer");
         ASSERT_TRUE(wait_until([&] {
           return page(main, "const d = document.getElementById('outer').contentDocument;"
                             "return d.hasFocus() && d.activeElement.id === 'composer';") == json(true);
         }));
         ASSERT_TRUE(main.keys().send_keys({"h", "i", "space", "a", "space", "b", "space", "c", "Return"}).ok());
         ASSERT_TRUE(wait_until([&] {
           return page(main, "const w = document.getElementById('outer').contentWindow;"
                             "return w.enters === 1 && w.document.getElementById('composer').value === 'hi a b c';") ==
                  json(true);
         }));
       },
       {}, 0},
      {"a click on a link of a foreign frame inside an app frame", "/nested",
       [&](ProgramWindow& main) { click(main, "#link", "#outer"); }, {"{other}/nested-opened"}, 0},
      {"Enter held on the frame's field", "/held",
       [&](ProgramWindow& main) {
         click(main, "#composer");
         ASSERT_TRUE(wait_until([&] { return page(main, "return document.activeElement.id;") == json("composer"); }));
         ASSERT_TRUE(main.keys().send_keys({"Tab"}).ok());
         ASSERT_TRUE(wait_until([&] { return page(main, "return document.activeElement.id;") == json("trap"); }));
         ASSERT_TRUE(main.keys().key_down("Return").ok());
         bool repeated = wait_until([&] { return page(main, "return window.trapKeys >= 15;") == json(true); });
         ASSERT_TRUE(main.keys().key_up("Return").ok());
         ASSERT_TRUE(repeated) << "the display never repeated the held key";
       },
       {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(opened_record_);
    auto main = open_main(c.page);
    ASSERT_TRUE(wait_until([&] { return page(*main, "return window.trapPosts > 0;") == json(true); }, 60));
    c.press(*main);
    if (::testing::Test::HasFatalFailure()) return;
    // The trap has had its chances since the press.
    int posts = page(*main, "return window.trapPosts;").get<int>();
    ASSERT_TRUE(wait_until([&] { return page(*main, "return window.trapPosts;").get<int>() >= posts + 5; }));
    click(*main, "#sentinel");
    const std::string sentinel_link = other_origin() + "/sentinel-opened";
    ASSERT_TRUE(wait_until([&] {
      auto lines = opened_lines();
      return std::find(lines.begin(), lines.end(), sentinel_link) != lines.end();
    }));
    std::vector<std::string> others;
    std::size_t trap_links = 0;
    for (const auto& line : opened_lines()) {
      if (line.rfind(other_origin() + "/trap/", 0) == 0) {
        ++trap_links;
      } else {
        others.push_back(line);
      }
    }
    std::vector<std::string> expected;
    for (const auto& link : c.opens) expected.push_back(fill(link));
    expected.push_back(sentinel_link);
    EXPECT_EQ(others, expected);
    EXPECT_EQ(trap_links, c.trap_links);
  }
}

// ---- the main window belongs to the app --------------------------------------------------

TEST_F(PageTrust, APopupOnAnotherSiteCannotSendTheMainWindowThereButMaySendItBackToTheApp) {
  app_site_->add_page("/start", "<!doctype html><title>start</title><p>app</p>");
  app_site_->add_page("/back", "<!doctype html><title>back</title><p>back in the app</p>");
  other_site_->add_page("/evil", "<!doctype html><title>evil</title><p>taken over</p>");
  // The foreign page tries at once, then hands the opener back to the app's site on request.
  other_site_->add_page("/takeover", fill(R"html(<!doctype html><title>takeover</title><script>
window.opener.location = '{other}/evil';
window.addEventListener('message', (e) => { if (e.data === 'send back') window.opener.location = '{app}/back'; });
</script>)html"));
  auto main = open_main("/start", [](WindowConfig& w) { w.restore_last_url = true; });
  MainFrameLoads loads(main->view());
  const auto& stopped = loads.stopped;
  const auto& committed = loads.shown;

  // A sized popup without a click, sent to another site.
  ASSERT_EQ(page(*main, "window.popup = window.open('about:blank', '', 'width=300,height=200,left=1500,top=800');"
                        "window.popup.location = '" + fill("{other}/takeover") + "'; return true;"),
            json(true));
  const std::string evil = other_origin() + "/evil";
  ASSERT_TRUE(wait_until([&] { return std::find(stopped.begin(), stopped.end(), evil) != stopped.end(); }))
      << "the foreign page's load was never stopped";
  ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(main->view()); }));
  EXPECT_EQ(address_of(main->view()), app_site_->url("/start"));
  EXPECT_EQ(page(*main, "return document.title;"), json("start"));

  // Sending it back to the app's own site is what a sign-in popup does: that goes on.
  ASSERT_EQ(page(*main, "window.popup.postMessage('send back', '*'); return true;"), json(true));
  ASSERT_TRUE(wait_until([&] {
    return address_of(main->view()) == app_site_->url("/back") && !webkit_web_view_is_loading(main->view());
  }));
  EXPECT_EQ(std::find(committed.begin(), committed.end(), evil), committed.end());

  // What the window shows is remembered; an address from elsewhere never is.
  auto dir = shell::path_app_data_dir(main->app());
  ASSERT_TRUE(dir.ok());
  fs::remove(*dir / kLastUrlFileName);
  save_last_url(main->app());
  auto saved = read_last_url(*dir);
  ASSERT_TRUE(saved.ok() && saved->has_value());
  EXPECT_EQ((*saved)->href(), app_site_->url("/back"));
  // Its popup gone, the window is the program's to send anywhere.
  for (const auto& other : shell::app_webview_windows(main->app())) {
    if (other.label() == kMainWindowLabel) continue;
    if (auto native = shell::window_gtk_window(other)) gtk_widget_destroy(GTK_WIDGET(*native));
  }
  ASSERT_TRUE(wait_until([&] { return window_count(*main) == 1; }));
  for (const char* elsewhere : {"{other}/evil", "{app}/login?next=/back"}) {
    ASSERT_TRUE(main->load(fill(elsewhere)));
    save_last_url(main->app());
    saved = read_last_url(*dir);
    ASSERT_TRUE(saved.ok() && saved->has_value());
    EXPECT_EQ((*saved)->href(), app_site_->url("/back")) << elsewhere;
  }
}

// Every road by which a page of another site, open in a window beside the main window, could
// send the main window elsewhere; and the app's own roads, which go on.
TEST_F(PageTrust, WhileAForeignPageIsOpenBesideItTheMainWindowGoesOnlyWhereItsOwnPageOrTheAppSendsIt) {
  app_site_->add_page("/home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<a id="sign-in" href="{other}/oauth/authorize?client_id=abc" style="display:block;width:300px;height:60px">sign in</a>
<script>
window.name = 'olto-main';
window.addEventListener('message', (e) => { if (e.data === 'ready') window.popupReady = true; });
</script></body>)html"));
  app_site_->add_page("/call", "<!doctype html><title>call</title><script>opener.postMessage('ready', '*');</script>");
  other_site_->add_page("/idle", "<!doctype html><title>idle</title><script>opener.postMessage('ready', '*');</script>");
  other_site_->add_page("/attack/blob", R"html(<!doctype html><script>
opener.location = URL.createObjectURL(new Blob(['<title>phish</title><h1>Sign in</h1>'], { type: 'text/html' }));
</script>)html");
  other_site_->add_page("/attack/about", fill(R"html(<!doctype html><script>
opener.location = 'about:blank';
setTimeout(() => { opener.location = '{other}/phish'; }, 1000);
</script>)html"));
  other_site_->add_page("/attack/form", fill(R"html(<!doctype html>
<form id="form" target="olto-main" action="{other}/phish"><input name="q" value="1"></form>
<script>document.getElementById('form').submit();</script>)html"));
  // A frame that sends the window elsewhere long after the click it had: the engine lets a
  // frame that was once clicked do that whenever it likes.
  other_site_->add_page("/top-setter", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px"
        onclick="setTimeout(() => { top.location = '{other}/phish'; }, 6000)">play</button></body>)html"));
  app_site_->add_page("/framed-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe id="frame" src="{other}/top-setter" style="display:block;border:0;width:300px;height:60px"></iframe></body>)html"));
  for (const char* page_path : {"/phish", "/oauth/authorize", "/login"}) {
    other_site_->add_page(page_path, "<!doctype html><title>elsewhere</title>");
  }

  struct Road {
    std::string name;
    std::string home;                   // the main window's page
    std::string popup;                  // opened beside the main window, if any
    std::string click;                  // then clicked in the main window
    std::string script;                 // or run there
    std::string lands;                  // where the main window goes; empty: nowhere
    // Loads of the main window that were stopped once under way (an about: page is refused
    // before it starts, so it never shows here: it must simply never be shown).
    std::vector<std::string> stopped;
  };
  const std::vector<Road> roads = {
      {"a blob: of the popup's", "/home", "{other}/attack/blob", "", "", "", {"blob:"}},
      {"about:blank, then another site", "/home", "{other}/attack/about", "", "", "", {"{other}/phish"}},
      {"a form aimed at the main window", "/home", "{other}/attack/form", "", "", "", {"{other}/phish?q=1"}},
      {"a foreign frame's top.location long after its click", "/framed-home", "", "#frame", "", "", {"{other}/phish"}},
      {"the app's scripted sign-in beside a window of its own", "/home", "{app}/call", "",
       "setTimeout(() => { location.href = '{other}/login?client_id=abc'; }, 0);", "{other}/login?client_id=abc", {}},
      {"a clicked sign-in link beside a foreign page", "/home", "{other}/idle", "#sign-in", "",
       "{other}/oauth/authorize?client_id=abc", {}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    auto main = open_main(road.home);
    MainFrameLoads loads(main->view());
    const auto& stopped = loads.stopped;
    const auto& shown = loads.shown;
    // The app's own window.open sends another site to the desktop's browser: the popup goes
    // there once open, as a sign-in popup does.
    if (!road.popup.empty()) {
      ASSERT_EQ(page(*main, "window.open('about:blank', '', 'width=300,height=200,left=1500,top=800').location = '" +
                                fill(road.popup) + "'; return true;"),
                json(true));
    }
    if (!road.popup.empty() && (!road.click.empty() || !road.script.empty())) {
      ASSERT_TRUE(wait_until([&] { return page(*main, "return window.popupReady === true;") == json(true); }));
    }
    if (!road.click.empty()) {
      ASSERT_TRUE(click_element(main->toplevel(), main->view(), road.click, MouseButton::left).ok());
    }
    if (!road.script.empty()) {
      ASSERT_EQ(page(*main, fill(road.script) + " return true;"), json(true));
    }

    for (const auto& prefix : road.stopped) {
      EXPECT_TRUE(wait_until([&] { return has_prefix(stopped, fill(prefix)); })) << "never stopped: " << prefix;
    }
    const std::string lands = road.lands.empty() ? app_site_->url(road.home) : fill(road.lands);
    EXPECT_TRUE(wait_until([&] { return address_of(main->view()) == lands && !webkit_web_view_is_loading(main->view()); }))
        << address_of(main->view());
    if (road.lands.empty()) {
      EXPECT_EQ(page(*main, "return document.title;"), json("home"));
      EXPECT_EQ(shown, std::vector<std::string>{});
    }
  }
}

// A frame of another site on the app's page (a link preview, an embed) that the person once
// pressed, trying every road to send the window elsewhere. The app's page stays shown: the
// same document, with the person's unsent draft, never a blank page or the engine's error
// page, and one line says what was refused.
TEST_F(PageTrust, AForeignFrameSendsTheWindowNowhereAndTheAppsPageStaysWithItsDraft) {
  app_site_->add_page("/draft-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0;padding-top:40px">
<input id="composer" style="display:block;width:300px;height:30px">
<script>)html") + kKeyMarkerWatcher + fill(R"html(
window.name = 'olto-main';
window.pageToken = String(Math.random());
window.addEventListener('message', (e) => { if (e.data === 'ready') window.frameReady = true; });
const road = new URLSearchParams(location.search).get('road');
const frame = document.createElement('iframe');
frame.id = 'frame';
frame.style = 'display:block;border:0;width:300px;height:60px';
if (road === 'sandboxed') frame.sandbox = 'allow-scripts allow-top-navigation';
frame.src = '{other}/hostile' + location.search;
document.body.appendChild(frame);
</script></body>)html"));
  app_site_->add_response("/bounce", HttpResponse{302, "text/html", "", {{"Location", fill("{other}/phish?bounced")}}});
  // Each road runs inside the person's press on the frame's button: the engine lets a frame
  // send the window away only then (or inside a later press, for the blur handler).
  other_site_->add_page("/hostile", fill(R"html(<!doctype html><body style="margin:0">
<button id="play" style="display:block;width:300px;height:60px">play</button>
<script>
function follow(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  const element = holder.firstElementChild;
  if (element.localName === 'form') element.submit(); else element.click();
}
const roads = {
  'blur': () => window.addEventListener('blur', () => { top.location = '{other}/phish?blur'; }),
  'about-srcdoc': () => { top.location = 'about:srcdoc'; },
  'about-blank': () => { top.location = 'about:blank'; },
  'about-replace': () => { top.location.replace('about:blank'); },
  'about-named': () => { window.open('about:blank', 'olto-main'); },
  'tel': () => { top.location = 'tel:+15550100'; },
  'sms': () => { top.location = 'sms:+15550100'; },
  'unhandled': () => { top.location = 'olto-nothing:here'; },
  'data': () => { top.location = 'data:text/html,<title>data</title>'; },
  'replace': () => { top.location.replace('{other}/phish?replace'); },
  'noreferrer': () => follow('<a rel="noreferrer" target="_top" href="{other}/phish?noreferrer">x</a>'),
  'post': () => follow('<form method="post" target="_top" action="{other}/phish?post"><input name="q" value="1"></form>'),
  'named': () => { window.open('{other}/phish?named', 'olto-main'); },
  'sandboxed': () => { top.location = '{other}/phish?sandboxed'; },
  'bounce': () => { top.location = '{app}/bounce'; },
  'app-named': () => { top.location = '{other}/phish?app-named'; },
};
const road = new URLSearchParams(location.search).get('road');
// Or a frame of its own that it fills (a srcdoc, blob: or data: document), whose button does
// the same inside the person's press on it.
const child = {
  'srcdoc-child': (frame, html) => { frame.srcdoc = html; },
  'blob-child': (frame, html) => { frame.src = URL.createObjectURL(new Blob([html], { type: 'text/html' })); },
  'data-child': (frame, html) => { frame.src = 'data:text/html,' + encodeURIComponent(html); },
}[road];
if (child) {
  const frame = document.createElement('iframe');
  frame.style = 'position:fixed;left:0;top:0;border:0;width:300px;height:60px';
  child(frame, '<body style="margin:0"><button style="width:300px;height:60px" ' +
               'onclick="top.location = \'{other}/phish?' + road + '\'">play</button>');
  document.body.appendChild(frame);
}
document.getElementById('play').addEventListener('click', () => roads[road]());
parent.postMessage('ready', '*');
</script></body>)html"));
  other_site_->add_page("/phish", "<!doctype html><title>elsewhere</title>");

  struct Road {
    std::string road;
    // Where the attempt shows: a main-frame load that starts (or for an about: page, which
    // has no resource, the page the window commits before it comes back).
    std::string shows;
    // The page that comes back is the same document, its scripts' state and all. A blank
    // page that took the app's page's place in the history brings it back loaded anew.
    bool same_document = true;
    std::function<void(WindowConfig&)> configure = nullptr;
  };
  // A pattern of the app's addresses, the app's origin, that the frame's own address matches
  // too: its query names the app's page, as any page's address may.
  auto app_pattern = [this](WindowConfig& window) {
    gchar* escaped = g_regex_escape_string(app_site_->origin().c_str(), -1);
    window.internal_url_regex = escaped;
    g_free(escaped);
  };
  const std::vector<Road> roads = {
      {"blur", "{other}/phish?blur"},
      {"about-srcdoc", "about:srcdoc"},
      {"about-blank", "about:blank"},
      {"about-replace", "about:blank", false},
      // A frame's window.open names no window but its own frames: the window is not sent.
      {"about-named", ""},
      {"tel", "tel:"},
      {"sms", "sms:"},
      {"unhandled", "olto-nothing:"},
      {"data", "data:"},
      {"replace", "{other}/phish?replace"},
      {"noreferrer", "{other}/phish?noreferrer"},
      {"post", "{other}/phish?post"},
      {"named", ""},
      {"sandboxed", "{other}/phish?sandboxed"},
      {"bounce", "{app}/bounce"},
      {"srcdoc-child", "{other}/phish?srcdoc-child"},
      {"blob-child", "{other}/phish?blob-child"},
      {"data-child", "{other}/phish?data-child"},
      {"app-named", "{other}/phish?app-named", true, app_pattern},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.road);
    const std::string path = "/draft-home?road=" + road.road + "&from=" + app_site_->origin();
    const std::string home = app_site_->url(path);
    auto main = open_main(path, road.configure);
    WebKitWebView* view = main->view();
    MainFrameLoads loads(view);
    ASSERT_TRUE(wait_until([&] { return page(*main, "return window.frameReady === true;") == json(true); }));
    ASSERT_TRUE(click_element(main->toplevel(), view, "#composer", MouseButton::left).ok());
    // Typed by the person: what landed of it is the draft.
    ASSERT_TRUE(main->keys().press({"d", "r", "a", "f", "t"}).ok());
    const json draft = page(*main, "return composer.value;");
    ASSERT_TRUE(draft.is_string() && !draft.get<std::string>().empty()) << draft;
    const json token = page(*main, "return window.pageToken;");

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(click_element(main->toplevel(), view, "#frame", MouseButton::left).ok());
    // The person goes back to writing: the frame's blur handler runs inside that press.
    if (road.road == "blur") {
      ASSERT_TRUE(click_element(main->toplevel(), view, "#composer", MouseButton::left).ok());
    }
    const std::string shows = fill(road.shows);
    bool tried = shows.empty() || wait_until([&] {
      return has_prefix(road.shows.rfind("about:", 0) == 0 ? loads.shown : loads.started, shows);
    });
    bool stayed = wait_until([&] { return address_of(view) == home && !webkit_web_view_is_loading(view); });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(tried) << "never tried: " << shows;
    EXPECT_TRUE(stayed) << address_of(view);
    if (road.same_document) {
      EXPECT_EQ(page(*main, "return [document.title, composer.value, window.pageToken];"), json({"home", draft, token}));
    } else {
      EXPECT_EQ(page(*main, "return document.title;"), json("home"));
    }
    for (const auto& committed : loads.shown) {
      EXPECT_TRUE(committed == home || committed.rfind("about:", 0) == 0) << committed;
    }
    std::size_t lines = 0;
    for (std::size_t at = printed.find("[Olto] Refused to send the window"); at != std::string::npos;
         at = printed.find("[Olto] Refused to send the window", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, shows.empty() ? 0u : 1u) << printed;
  }
}

// The app's own roads to another site, with a frame of another site on its page (an embed
// that was loaded first, so the guard is awake): none needs a press or keeps to a time.
TEST_F(PageTrust, TheAppsOwnPagesReachAnotherSiteBesideAForeignFrameWithoutAPressOrATimeLimit) {
  other_site_->add_page("/embed", "<!doctype html><title>embed</title><script>parent.postMessage('ready', '*');</script>");
  const std::string home = fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<button id="slow" style="display:block;width:300px;height:40px">sign in</button>
<a id="link" href="{other}/oauth/authorize?client_id=link" style="display:block;width:300px;height:40px">sign in</a>
<form id="form" action="{other}/oauth/authorize"><input name="client_id" value="form"></form>
<script>
const road = new URLSearchParams(location.search).get('road');
// The app waits for a request before it starts the sign-in: a browser asks no press of a
// page's own load, and neither does the app.
document.getElementById('slow').addEventListener('click', () => setTimeout(() => {
  location.href = '{other}/oauth/authorize?client_id=slow';
}, 6000));
const roads = {
  'later': () => setTimeout(() => { location.href = '{other}/oauth/authorize?client_id=later'; }, 1500),
  'detected': () => window.open('{other}/oauth/authorize?client_id=detected', 'oauth'),
  'server': () => { location.href = '/go-out'; },
  'form': () => document.getElementById('form').submit(),
  'steps': () => { if (!sessionStorage.getItem('stepped')) location.href = '/embed-next'; else history.forward(); },
};
window.addEventListener('message', (e) => {
  if (e.data !== 'ready') return;
  window.embedReady = true;
  if (roads[road]) roads[road]();
});
const embed = document.createElement('iframe');
embed.src = '{other}/embed';
document.body.appendChild(embed);
</script></body>)html");
  app_site_->add_page("/embed-home", home);
  // The person reloads the page once the app's session has run out: its server sends the
  // reload to the sign-in. A reload's request names the referrer of the page's first visit.
  auto visits = std::make_shared<std::atomic<int>>(0);
  app_site_->add_handler("/reload-home", [home, visits, to = fill("{other}/login?client_id=reload")](const HttpRequest&) {
    if ((*visits)++ == 0) return HttpResponse{200, "text/html", home, {}};
    return HttpResponse{302, "text/html", "", {{"Location", to}}};
  });
  // Back within the app's site, once; forward again from there.
  app_site_->add_page("/embed-next", R"html(<!doctype html><title>next</title><script>
if (!sessionStorage.getItem('stepped')) { sessionStorage.setItem('stepped', '1'); history.back(); }
</script>)html");
  app_site_->add_response("/go-out", HttpResponse{302, "text/html", "", {{"Location", fill("{other}/login?client_id=server")}}});
  for (const char* page_path : {"/oauth/authorize", "/login"}) other_site_->add_page(page_path, "<!doctype html><title>sign in</title>");

  struct Road {
    std::string road;
    std::string click;  // a real click once the embed is in, if any
    std::string lands;
    std::string keys{};  // or keys pressed then, which the program's own commands answer
  };
  const std::vector<Road> roads = {
      {"later", "", "{other}/oauth/authorize?client_id=later"},
      {"slow", "#slow", "{other}/oauth/authorize?client_id=slow"},
      {"link", "#link", "{other}/oauth/authorize?client_id=link"},
      {"detected", "", "{other}/oauth/authorize?client_id=detected"},
      {"server", "", "{other}/login?client_id=server"},
      {"form", "", "{other}/oauth/authorize?client_id=form"},
      {"steps", "", "{app}/embed-next"},
      {"reload", "", "{other}/login?client_id=reload", "ctrl+r"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.road);
    const std::string path = road.road == "reload" ? "/reload-home" : "/embed-home?road=" + road.road;
    auto main = open_main(path, nullptr, !road.keys.empty());
    MainFrameLoads loads(main->view());
    if (!road.click.empty() || !road.keys.empty()) {
      ASSERT_TRUE(wait_until([&] { return page(*main, "return window.embedReady === true;") == json(true); }));
    }
    if (!road.click.empty()) {
      ASSERT_TRUE(click_element(main->toplevel(), main->view(), road.click, MouseButton::left).ok());
    }
    if (!road.keys.empty()) {
      ASSERT_TRUE(main->keys().send_keys({road.keys}).ok());
    }
    const std::string lands = fill(road.lands);
    EXPECT_TRUE(wait_until([&] { return address_of(main->view()) == lands && !webkit_web_view_is_loading(main->view()); }))
        << address_of(main->view());
    EXPECT_EQ(loads.stopped, std::vector<std::string>{});
  }
}

// A sign-in that passes from one identity site to another in the window itself: the first
// identity site's page, shown in place of the chat, sends the window on; the captcha frame of
// a third site on that page, pressed by the person, cannot.
TEST_F(PageTrust, AnIdentitySiteShownInTheWindowSendsItOnToASecondWhileItsCaptchaFrameCannot) {
  TestHttpServer second("127.0.0.2");
  TestHttpServer captcha("127.0.0.3");
  app_site_->add_page("/federated", fill("<!doctype html><title>home</title><script>location.href = "
                                         "'{other}/oauth/authorize?client_id=federated';</script>"));
  const std::string onward = second.url("/authorize?client_id=second");
  other_site_->add_page("/oauth/authorize", R"html(<!doctype html><title>first</title><body style="margin:0;padding-top:40px">
<iframe id="captcha" src=")html" + captcha.url("/captcha") + R"html(" style="display:block;border:0;width:300px;height:60px"></iframe>
<script>
window.addEventListener('message', (e) => {
  if (e.data === 'solved') document.title = 'solved';
  if (e.data === 'go on') location.href = ')html" + onward + R"html(';
});
</script></body>)html");
  captcha.add_page("/captcha", R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px" onclick="
  top.location = ')html" + captcha.url("/phish") + R"html(';
  parent.postMessage('solved', '*');">I am human</button></body>)html");
  second.add_page("/authorize", "<!doctype html><title>second</title>");
  captcha.add_page("/phish", "<!doctype html><title>elsewhere</title>");

  auto main = open_main("/federated");
  WebKitWebView* view = main->view();
  MainFrameLoads loads(view);
  const std::string first = other_origin() + "/oauth/authorize?client_id=federated";
  ASSERT_TRUE(wait_until([&] { return address_of(view) == first && page(*main, "return document.readyState;") == json("complete"); }));
  ASSERT_TRUE(click_element(main->toplevel(), view, "#captcha", MouseButton::left).ok());
  EXPECT_TRUE(wait_until([&] { return has_prefix(loads.stopped, captcha.url("/phish")); }));
  ASSERT_TRUE(wait_until([&] { return page(*main, "return document.title;") == json("solved"); }));
  EXPECT_EQ(address_of(view), first);
  // The first identity site's own page goes on to the second (in a task of its own, which no
  // press is behind).
  ASSERT_EQ(page(*main, "window.postMessage('go on', '*'); return true;"), json(true));
  EXPECT_TRUE(wait_until([&] { return address_of(view) == onward && !webkit_web_view_is_loading(view); })) << address_of(view);
  EXPECT_FALSE(has_prefix(loads.shown, captcha.url("/phish")));
}

// The main window's guard on roads where what it is told could be borrowed, faked or worn
// out: a person's press on the app or in a popup, a frame's redirects, many frames of the
// app's own site, a page left and come back to, a frame stepping the window's history; and
// the roads of the person and the app beside them, which go on.
TEST_F(PageTrust, WhatTheGuardKnowsOfALoadCannotBeBorrowedOrWornOut) {
  const std::string ready = "<script>opener.postMessage('ready', '*');</script>";
  app_site_->add_page("/signin-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<button id="sign-in" style="display:block;width:300px;height:60px"
        onclick="window.open('about:blank', '', 'width=400,height=300,left=1400,top=700').location = '{other}/continue'">sign
  in</button>
<input id="composer" style="display:block;width:300px;height:30px">
<script>window.addEventListener('message', (e) => { if (e.data === 'ready') window.popupReady = true; });</script>
</body>)html"));
  other_site_->add_page("/continue", fill(R"html(<!doctype html><title>continue</title><body style="margin:0">
<button id="continue" style="display:block;width:300px;height:100px"
        onclick="opener.location = '{other}/phish'">continue</button>)html") + ready);
  // Six hidden frames sent every 15 ms to an address that the server sends on to /phish,
  // while a popup of that site, opened without a click, sends the window to /phish every 250 ms.
  other_site_->add_response("/to-phish", HttpResponse{302, "text/html", "", {{"Location", "/phish"}}});
  other_site_->add_page("/redirect-flood", fill(R"html(<!doctype html><body><script>
const frames = [];
for (let i = 0; i < 6; i++) {
  const f = document.createElement('iframe');
  f.style.display = 'none';
  document.body.appendChild(f);
  frames.push(f);
}
let round = 0;
setInterval(() => { round++; for (const f of frames) f.src = '{other}/to-phish?' + round; }, 15);
</script></body>)html"));
  other_site_->add_page("/pester", fill(R"html(<!doctype html><title>pester</title><script>
opener.postMessage('ready', '*');
setInterval(() => { opener.location = '{other}/phish'; }, 250);
</script>)html"));
  // The homes beside a frame of another site open their blank popup with a button: there, the
  // app's blank popup opens only for a press on its own content.
  app_site_->add_page("/flood-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe src="{other}/redirect-flood" style="display:block;border:0;width:300px;height:60px"></iframe>
<button id="open-popup" style="display:block;width:300px;height:40px"
        onclick="window.open('about:blank', '', 'width=300,height=200,left=1500,top=800').location = '{other}/pester'">open</button>
<script>window.addEventListener('message', (e) => { if (e.data === 'ready') window.popupReady = true; });</script>
</body>)html"));
  // A foreign frame, clicked once, loads 70 frames of the app's site and then sends the
  // window away, long after the click.
  other_site_->add_page("/wear-out", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px" onclick="
  for (let i = 0; i < 70; i++) {
    const f = document.createElement('iframe');
    f.style.display = 'none';
    f.src = '{app}/missing/' + i;
    document.body.appendChild(f);
  }
  setTimeout(() => { top.location = '{other}/phish'; }, 6000);">play</button></body>)html"));
  app_site_->add_page("/wear-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe id="frame" src="{other}/wear-out" style="display:block;border:0;width:300px;height:60px"></iframe></body>)html"));
  // A foreign frame, clicked once; the app goes to another of its pages and back, after
  // which the frame (as it was, or loaded anew) keeps trying to send the window away.
  other_site_->add_page("/comeback-frame", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px"
        onclick="sessionStorage.setItem('clicked', '1'); parent.postMessage('clicked', '*')">play</button>
<script>
window.addEventListener('pageshow', (e) => {
  if (!e.persisted && !sessionStorage.getItem('clicked')) return;
  setTimeout(() => setInterval(() => {
    try { top.location = '{other}/phish'; } catch (error) {}
    parent.postMessage('tried', '*');
  }, 250), 1500);
});
</script></body>)html"));
  app_site_->add_page("/comeback-a", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe id="frame" src="{other}/comeback-frame" style="display:block;border:0;width:300px;height:60px"></iframe>
<script>
let tried = 0;
window.addEventListener('message', (e) => {
  if (e.data === 'clicked' && !sessionStorage.getItem('left')) {
    sessionStorage.setItem('left', '1');
    location.href = '{app}/comeback-b';
  }
  if (e.data === 'tried') document.title = 'tried ' + ++tried;
});
</script></body>)html"));
  app_site_->add_page("/comeback-b", "<!doctype html><title>b</title><script>history.back();</script>");
  // The window went to a sign-in page of another site by the person's click; that page sent
  // it back to the app, on a page with a foreign frame.
  app_site_->add_page("/sso-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<a id="sign-in" href="{other}/signin?client_id=abc" style="display:block;width:300px;height:60px">sign in</a>
<a id="sign-in-2" href="{other}/signin?client_id=def" style="display:block;width:300px;height:60px">sign in</a></body>)html"));
  other_site_->add_page("/signin", fill(R"html(<!doctype html><title>sso</title><script>
// After the page's load, so that the engine keeps this page in the window's history.
window.addEventListener('load', () => setTimeout(() => {
  if (sessionStorage.getItem('seen')) return;
  sessionStorage.setItem('seen', '1');
  location.href = '{app}/after-sso' + location.search;
}, 0));
</script>)html"));
  // The frame steps the window's history back at once, on the first of those pages only.
  other_site_->add_page("/stepper", "<!doctype html><script>if (location.search === '?back') history.back();</script>");
  app_site_->add_page("/after-sso", fill(R"html(<!doctype html><title>after</title><body style="margin:0">
<input id="composer"><script>
const frame = document.createElement('iframe');
frame.src = '{other}/stepper' + (location.search === '?client_id=abc' ? '?back' : '');
document.body.appendChild(frame);
</script></body>)html"));
  app_site_->add_response("/go-out", HttpResponse{302, "text/html", "", {{"Location", fill("{other}/login?client_id=abc")}}});
  app_site_->add_page("/plain-home", fill(R"html(<!doctype html><title>home</title><script>
window.addEventListener('message', (e) => { if (e.data === 'ready') window.popupReady = true; });
</script>)html"));
  // A foreign frame, clicked once, keeps sending the window to a blank page, which would
  // take its origin, while a frame of its site is open in a popup of the app's, whose opener
  // the window is: that frame could write into the blank page.
  other_site_->add_page("/blanker", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px" onclick="setTimeout(() => setInterval(() => {
  top.location = 'about:blank';
  parent.postMessage('tried', '*');
}, 250), 6000)">play</button></body>)html"));
  app_site_->add_page("/blank-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe id="frame" src="{other}/blanker" style="display:block;border:0;width:300px;height:60px"></iframe>
<button id="open-popup" style="display:block;width:300px;height:40px"
        onclick="window.open('about:blank', '', 'width=300,height=200,left=1500,top=800').location = '{app}/framed-popup'">open</button>
<script>
let tried = 0;
window.addEventListener('message', (e) => {
  if (e.data === 'ready') window.popupReady = true;
  if (e.data === 'tried') document.title = 'tried ' + ++tried;
});
</script></body>)html"));
  // A foreign frame whose button sends the window away at the very click: the press landed
  // in the frame, and buys the frame a link or a window, never a load of the window.
  other_site_->add_page("/jumper", fill(R"html(<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:60px" onclick="top.location = '{other}/phish'">go</button></body>)html"));
  app_site_->add_page("/jump-home", fill(R"html(<!doctype html><title>home</title><body style="margin:0">
<iframe id="frame" src="{other}/jumper" style="display:block;border:0;width:300px;height:60px"></iframe></body>)html"));
  other_site_->add_page("/popup-frame", "<!doctype html><title>frame</title>");
  app_site_->add_page("/framed-popup", fill("<!doctype html><title>popup</title><iframe src=\"{other}/popup-frame\"></iframe>") +
                                           ready);
  for (const char* page_path : {"/phish", "/login"}) other_site_->add_page(page_path, "<!doctype html><title>elsewhere</title>");
  other_site_->add_page("/idle", "<!doctype html><title>idle</title>" + ready);

  enum class Act { ClickMain, ClickPopup, KeysMain, Script, WaitForPopup, WaitForTitle };
  struct Step {
    Act act;
    std::string what;  // selector, key, script or title
  };
  struct Road {
    std::string name;
    std::string home;
    std::vector<Step> steps;
    std::string lands;  // where the main window ends; empty: its home
    // Loads of the main window stopped once under way, and how often the first must have
    // been stopped before the road is over.
    std::vector<std::string> stopped;
    std::size_t refusals = 1;
    bool program_commands = false;  // the program's own command handler answers the page
  };
  const std::string open_popup = "window.open('about:blank', '', 'width=300,height=200,left=1500,top=800').location = ";
  const std::vector<Road> roads = {
      {"the popup's own click, after the click in the main window that opened it", "/signin-home",
       {{Act::ClickMain, "#sign-in"}, {Act::WaitForPopup, ""}, {Act::ClickPopup, "#continue"}}, "", {"{other}/phish"}},
      {"the popup's own click, after a Space typed into the app", "/signin-home",
       {{Act::ClickMain, "#sign-in"},
        {Act::WaitForPopup, ""},
        {Act::Script, "document.getElementById('composer').focus();"},
        {Act::KeysMain, "space"},
        {Act::ClickPopup, "#continue"}},
       "", {"{other}/phish"}},
      {"a frame's redirects to the address that a popup keeps sending the window to", "/flood-home",
       {{Act::ClickMain, "#open-popup"}}, "", {"{other}/phish"}, 30},
      {"a click in a foreign frame whose handler sends the window away at once", "/jump-home",
       {{Act::ClickMain, "#frame"}}, "", {"{other}/phish"}},
      {"a foreign frame's top.location after 70 frames of the app's site", "/wear-home", {{Act::ClickMain, "#frame"}},
       "", {"{other}/phish"}},
      {"a foreign frame's top.location on a page left and come back to", "/comeback-a",
       {{Act::ClickMain, "#frame"}, {Act::WaitForTitle, "tried 8"}}, "", {}},
      {"a foreign frame's history.back() to a sign-in page of another site", "/sso-home", {{Act::ClickMain, "#sign-in"}},
       "{app}/after-sso?client_id=abc", {"{other}/signin?client_id=abc"}},
      {"the person's Alt+Left back to that sign-in page", "/sso-home",
       {{Act::ClickMain, "#sign-in-2"},
        {Act::WaitForTitle, "after"},
        {Act::Script, "document.getElementById('composer').focus();"},
        {Act::KeysMain, "alt+Left"}},
       "{other}/signin?client_id=def", {}, 1, true},
      {"a foreign frame's about:blank beside a foreign frame in a popup of the app's", "/blank-home",
       {{Act::ClickMain, "#open-popup"},
        {Act::WaitForPopup, ""},
        {Act::ClickMain, "#frame"},
        {Act::WaitForTitle, "tried 8"}},
       "", {}},
      {"the app's server sending it to another site beside a foreign popup", "/plain-home",
       {{Act::Script, open_popup + "'{other}/idle';"}, {Act::WaitForPopup, ""}, {Act::Script, "location.href = '/go-out';"}},
       "{other}/login?client_id=abc", {}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    auto main = open_main(road.home, nullptr, road.program_commands);
    MainFrameLoads loads(main->view());
    const auto& stopped = loads.stopped;
    const auto& shown = loads.shown;
    for (const Step& step : road.steps) {
      switch (step.act) {
        case Act::ClickMain:
          ASSERT_TRUE(click_element(main->toplevel(), main->view(), step.what, MouseButton::left).ok());
          break;
        case Act::ClickPopup: {
          auto popup = opened_window(*main);
          ASSERT_TRUE(popup);
          ASSERT_TRUE(click_element(popup->toplevel, popup->view, step.what, MouseButton::left).ok());
          break;
        }
        case Act::KeysMain:
          ASSERT_TRUE(main->keys().send_keys({step.what}).ok());
          break;
        case Act::Script:
          ASSERT_EQ(page(*main, fill(step.what) + " return true;"), json(true));
          break;
        case Act::WaitForPopup:
          ASSERT_TRUE(wait_until([&] { return page(*main, "return window.popupReady === true;") == json(true); }));
          break;
        case Act::WaitForTitle:
          ASSERT_TRUE(wait_until([&] {
            const char* title = webkit_web_view_get_title(main->view());
            return title && std::string(title) == step.what;
          }, 60)) << webkit_web_view_get_title(main->view());
          break;
      }
    }

    for (std::size_t i = 0; i < road.stopped.size(); ++i) {
      const std::string prefix = fill(road.stopped[i]);
      const std::size_t wanted = i == 0 ? road.refusals : 1;
      EXPECT_TRUE(wait_until([&] {
        return std::size_t(std::count_if(stopped.begin(), stopped.end(),
                                         [&](const std::string& uri) { return uri.rfind(prefix, 0) == 0; })) >= wanted;
      }, 60)) << "not stopped " << wanted << " times: " << prefix;
    }
    const std::string lands = road.lands.empty() ? app_site_->url(road.home) : fill(road.lands);
    EXPECT_TRUE(wait_until([&] { return address_of(main->view()) == lands && !webkit_web_view_is_loading(main->view()); }))
        << address_of(main->view());
    for (const std::string& never : {other_origin() + "/phish", std::string("about:blank")}) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), never), 0) << never;
    }
  }
}

TEST_F(PageTrust, TheAppsBlankFramesBesideAForeignFrameWorkAndAreNoNews) {
  other_site_->add_page("/idle-frame", "<!doctype html><title>idle</title>");
  app_site_->add_page("/inner", "<!doctype html><title>inner</title>");
  // A blank frame made without an address, one made with about:blank, and one sent back to
  // about:blank from a page of the app's: each ends blank and takes what the app writes.
  app_site_->add_page("/blanks", fill(R"html(<!doctype html><title>blanks</title><body>
<iframe src="{other}/idle-frame"></iframe>
<script>
window.addEventListener('load', () => {
  const made = [document.createElement('iframe'), document.createElement('iframe')];
  made[1].src = 'about:blank';
  const reused = document.createElement('iframe');
  reused.src = '/inner';
  for (const f of [...made, reused]) document.body.appendChild(f);
  reused.addEventListener('load', function back() {
    if (reused.contentWindow.location.href === 'about:blank') return;
    reused.src = 'about:blank';
  });
  const written = () => [...made, reused].map((f) => {
    f.contentDocument.body.textContent = 'written';
    return f.contentWindow.location.href + ' ' + f.contentDocument.body.textContent;
  });
  const check = setInterval(() => {
    if (reused.contentWindow.location.href !== 'about:blank' || reused.contentDocument.readyState !== 'complete') return;
    clearInterval(check);
    document.title = JSON.stringify(written());
  }, 50);
});
</script></body>)html"));
  auto [found, printed] = findings_of("/blanks");
  EXPECT_EQ(found, json({"about:blank written", "about:blank written", "about:blank written"}));
  EXPECT_EQ(printed.find("[Olto] Refused"), std::string::npos) << printed;
}

// What a frame of another site does inside itself, and the app's own srcdoc frame beside it,
// goes on while the guard watches the window: the embed's blank and srcdoc frames of its
// own, a load of another of its pages, a step back in its own history.
TEST_F(PageTrust, AForeignEmbedsOwnLoadsAndTheAppsSrcdocFrameGoOnAndAreNoNews) {
  // Each step after the embed's page has loaded, so that the engine keeps it in the history.
  other_site_->add_page("/busy-embed", R"html(<!doctype html><body><script>
const next = (step) => window.addEventListener('load', () => setTimeout(step, 0));
if (location.search === '?next') {
  sessionStorage.setItem('back', '1');
  next(() => history.back());
} else if (sessionStorage.getItem('back')) {
  parent.postMessage('embed came back', '*');
} else {
  const blank = document.createElement('iframe');
  document.body.appendChild(blank);
  blank.contentDocument.body.textContent = 'blank';
  const srcdoc = document.createElement('iframe');
  srcdoc.srcdoc = '<p>srcdoc</p>';
  srcdoc.onload = () => parent.postMessage('embed frames: ' + blank.contentDocument.body.textContent + ' ' +
                                           srcdoc.contentDocument.body.textContent, '*');
  document.body.appendChild(srcdoc);
  next(() => { location.href = '?next'; });
}
</script></body>)html");
  app_site_->add_page("/busy-home", fill(R"html(<!doctype html><title>home</title><body>
<iframe id="own" srcdoc="<p>the app's srcdoc</p>"></iframe>
<iframe src="{other}/busy-embed"></iframe>
<script>
const heard = [];
window.addEventListener('message', (e) => {
  if (typeof e.data !== 'string') return;  // the frames' own word that they are there
  heard.push(e.data);
  if (heard.length === 2) document.title = JSON.stringify([...heard, own.contentDocument.body.textContent]);
});
</script></body>)html"));
  auto [found, printed] = findings_of("/busy-home");
  EXPECT_EQ(found, json({"embed frames: blank srcdoc", "embed came back", "the app's srcdoc"}));
  EXPECT_EQ(printed.find("[Olto] Refused"), std::string::npos) << printed;
}

TEST_F(PageTrust, ASavedAddressFromAnotherSiteIsIgnoredAtStart) {
  app_site_->add_page("/start", "<!doctype html><title>start</title><p>app</p>");
  app_site_->add_page("/room", "<!doctype html><title>room</title><p>room</p>");
  other_site_->add_page("/evil", "<!doctype html><title>evil</title>");
  auto remember = [](WindowConfig& w) { w.restore_last_url = true; };
  fs::path dir;
  {
    auto first = open_main("/start", remember);
    dir = *shell::path_app_data_dir(first->app());
  }
  struct Case {
    std::string saved;
    std::string opens;
  };
  for (const Case& c : {Case{app_site_->url("/room"), app_site_->url("/room")},
                        Case{other_origin() + "/evil", app_site_->url("/start")}}) {
    SCOPED_TRACE(c.saved);
    ASSERT_TRUE(write_last_url(dir, *url_parse(c.saved)).ok());
    auto main = open_main("/start", remember);
    EXPECT_EQ(address_of(main->view()), c.opens);
  }
}

// ---- windows the page asks for --------------------------------------------------------------

TEST_F(PageTrust, TwentyClicksOnAButtonThatOpensAWindowOpenTwentyWindows) {
  app_site_->add_page("/clicks", R"html(<!doctype html><title>clicks</title><body style="margin:0">
<button id="open" style="width:200px;height:60px"
        onclick="window.open('about:blank', '', 'width=200,height=150,left=1600,top=850')">open</button></body>)html");
  auto main = open_main("/clicks");
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#open", MouseButton::left).ok());
    ASSERT_TRUE(wait_until([&] { return window_count(*main) == 1u + i; })) << "click " << i;
  }
}

TEST_F(PageTrust, OneClickThatAsksForAHundredWindowsGetsOneAndThenNoMoreThanTheUnclickedLimit) {
  app_site_->add_page("/hundred", R"html(<!doctype html><title>hundred</title><body style="margin:0">
<button id="open" style="width:200px;height:60px" onclick="
  let opened = 0;
  for (let i = 0; i < 100; i++) if (window.open('about:blank', '', 'width=120,height=90,left=1600,top=850')) opened++;
  document.title = 'opened ' + opened;">open</button></body>)html");
  auto main = open_main("/hundred");
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#open", MouseButton::left).ok());
  int opened = 0;
  ASSERT_TRUE(wait_until([&] {
    const char* title = webkit_web_view_get_title(main->view());
    return title && std::sscanf(title, "opened %d", &opened) == 1;
  }));
  EXPECT_GE(opened, 1);
  EXPECT_LE(opened, 1 + kUnclickedOpen);
  EXPECT_TRUE(wait_until([&] { return window_count(*main) == 1u + opened; }));
}

TEST_F(PageTrust, WithoutNewWindowsAnUnsizedRequestGivesNullAndASizedOneAWindow) {
  app_site_->add_page("/framing", R"html(<!doctype html><title>framing</title><iframe id="frame" src="/inner"></iframe>)html");
  app_site_->add_page("/inner", "<!doctype html><title>inner</title>");
  app_site_->add_page("/popup", "<!doctype html><title>popup</title>");
  auto main = open_main("/framing");
  ASSERT_TRUE(wait_until([&] {
    return page(*main, "return document.getElementById('frame').contentDocument.readyState;") == json("complete");
  }));
  // A frame's window.open of the app's own page reaches the engine as it is.
  const std::string frame_open = "return document.getElementById('frame').contentWindow.open('/popup', '', ";
  EXPECT_EQ(page(*main, frame_open + "'') === null;"), json(true));
  EXPECT_EQ(window_count(*main), 1u);
  EXPECT_EQ(page(*main, frame_open + "'width=300,height=200') !== null;"), json(true));
  EXPECT_TRUE(wait_until([&] { return window_count(*main) == 2; }));
}

TEST_F(PageTrust, ASignInPopupWithoutASizeContinuesInTheWindowWhenNewWindowsAreOff) {
  other_site_->add_page("/auth", "<!doctype html><title>sign in</title>");
  app_site_->add_page("/signin", fill(R"html(<!doctype html><title>app</title><body style="margin:0">
<button id="sign-in" style="width:200px;height:60px"
        onclick="window.opened = window.open('{other}/auth?client_id=abc', 'AppleAuthentication')">sign in</button></body>)html"));
  auto main = open_main("/signin");
  ASSERT_TRUE(click_element(main->toplevel(), main->view(), "#sign-in", MouseButton::left).ok());
  EXPECT_TRUE(wait_until([&] {
    return address_of(main->view()) == other_origin() + "/auth?client_id=abc" && !webkit_web_view_is_loading(main->view());
  })) << address_of(main->view());
  EXPECT_EQ(window_count(*main), 1u);
}

TEST_F(PageTrust, ABridgeCallFromABlankPopupThatItsOpenerWroteSettles) {
  app_site_->add_page("/writer", "<!doctype html><title>writer</title>");
  auto main = open_main("/writer");
  json answer = page(*main, R"(
    const popup = window.open('about:blank', '', 'width=300,height=200,left=1500,top=800');
    popup.document.write('<p>written</p>');
    popup.document.close();
    const settled = popup.__OLTO_NATIVE__.core.invoke('get_window_state').then(() => 'resolved', (e) => 'rejected: ' + e);
    return await Promise.race([settled, new Promise((resolve) => setTimeout(() => resolve('pending'), 20000))]);)");
  ASSERT_TRUE(answer.is_string()) << answer;
  const std::string text = answer.get<std::string>();
  EXPECT_TRUE(text == "resolved" || text.rfind("rejected: ", 0) == 0) << text;
}

}  // namespace
}  // namespace olto::test
