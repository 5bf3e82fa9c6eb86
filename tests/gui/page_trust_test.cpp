// What a page may and may not do to the desktop and to the app's windows, tried as a hostile
// page would in the program's own window: pages on two loopback origins (the app's site on
// 127.0.0.1, "another site" on localhost), the stand-in default handler, real clicks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/last_url.h"
#include "app/window.h"
#include "lib/lifecycle.h"
#include "shell/paths.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/recording_opener.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class PageTrust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    opened_record_ = install_recording_opener({"http", "https", "mailto", "tel"});
    app_site_ = std::make_unique<TestHttpServer>("127.0.0.1");
    other_site_ = std::make_unique<TestHttpServer>("127.0.0.1");
  }
  static void TearDownTestSuite() {
    app_site_.reset();
    other_site_.reset();
  }
  void SetUp() override { fs::remove(opened_record_); }

  static std::string other_origin() { return "http://localhost:" + std::to_string(other_site_->port()); }
  static std::string fill(std::string text) {
    text = replace_all(std::move(text), "{app}", app_site_->origin());
    return replace_all(std::move(text), "{other}", other_origin());
  }

  static std::unique_ptr<ProgramWindow> open_main(const std::string& path,
                                                  std::function<void(WindowConfig&)> configure = nullptr) {
    ProgramWindowOptions options;
    options.configured_url = app_site_->url(path);
    options.configure = [configure](WindowConfig& w) {
      w.hide_window_decorations = true;
      if (configure) configure(w);
    };
    auto window = std::make_unique<ProgramWindow>(options);
    EXPECT_EQ(window->error(), "");
    return window;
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

  static json page(const ProgramWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    return result.ok() ? *result : json(result.error());
  }

  static inline fs::path opened_record_;
  static inline std::unique_ptr<TestHttpServer> app_site_;
  static inline std::unique_ptr<TestHttpServer> other_site_;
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
  // The loads of the main window that were stopped, and those that were shown.
  std::vector<std::string> stopped, committed;
  gulong failed_watch = g_signal_connect(main->view(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent,
                                                                                      char* uri, GError*, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back(uri);
    return FALSE;
  }), &stopped);
  gulong watch = g_signal_connect(main->view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer data) {
    if (e == WEBKIT_LOAD_COMMITTED) static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
  }), &committed);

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
  g_signal_handler_disconnect(main->view(), watch);
  g_signal_handler_disconnect(main->view(), failed_watch);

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
