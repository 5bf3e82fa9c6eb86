// The program's own window on a page of an origin that no capability covers: the real
// capability check refuses every command that page sends, and the event script does what
// the page can do by itself. Keys are pressed for real through the X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/webview.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Writes down the page's console lines and the marker key's releases.
std::string page_html(const std::string& title) {
  // Combines the shared key-marker watcher with wrappers that copy every console.log and
  // console.warn line into window.consoleLines.
  return "<!doctype html><title>" + title + "</title><script>" + kKeyMarkerWatcher + R"(
window.consoleLines = [];
for (const level of ['log', 'warn']) {
  const original = console[level];
  console[level] = (...args) => { window.consoleLines.push(args.map(String).join(' ')); original(...args); };
}
</script><p>)" + title + "</p>";
}

class RefusedOrigin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    app_site_ = std::make_unique<test::TestHttpServer>("127.0.0.1");
    other_site_ = std::make_unique<test::TestHttpServer>("127.0.0.2");
    app_site_->add_page("/home", page_html("home"));
    app_site_->add_page("/keys", page_html("keys"));
    other_site_->add_page("/keys", page_html("other keys"));
    other_site_->add_page("/other", page_html("other"));
    window_ = std::make_unique<ProgramWindow>(app_site_->url("/home"));
    ASSERT_EQ(window_->error(), "");
  }
  static void TearDownTestSuite() {
    window_.reset();
    app_site_.reset();
    other_site_.reset();
    window_manager_.reset();
  }

  // Zoom is put back to 1.0 because the zoom test asserts the view stayed at 1.0, and the
  // handled-command record is cleared for each test.
  void SetUp() override {
    ASSERT_TRUE(shell::webview_set_zoom(window_->window(), 1.0).ok());
    window_->clear();
  }

  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  // Waits until the view reports exactly this address and has stopped loading.
  static bool shows(const std::string& url) {
    return wait_until([&] {
      const char* uri = webkit_web_view_get_uri(window_->view());
      return uri && uri == url && !webkit_web_view_is_loading(window_->view());
    });
  }

  // Counts the requests a server received for one path; a new request means the page reloaded
  // itself.
  static int requests_for(const test::TestHttpServer& server, const std::string& path) {
    auto requests = server.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const test::HttpRequest& r) { return r.path == path; }));
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> app_site_;
  static std::unique_ptr<test::TestHttpServer> other_site_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<test::WindowManager> RefusedOrigin::window_manager_;
std::unique_ptr<test::TestHttpServer> RefusedOrigin::app_site_;
std::unique_ptr<test::TestHttpServer> RefusedOrigin::other_site_;
std::unique_ptr<ProgramWindow> RefusedOrigin::window_;

// On the app site the key becomes a handled webview_navigate command and the server sees no new
// request; on the other site nothing is handled and the page reloads itself.
TEST_F(RefusedOrigin, CtrlRReloadsByThePageOnlyWhereTheCommandIsRefused) {
  // On the app's own site the command goes through and the page leaves the reload to it.
  ASSERT_TRUE(window_->load(app_site_->url("/keys")));
  int app_requests = requests_for(*app_site_, "/keys");
  ASSERT_TRUE(window_->keys().press({"ctrl+r"}).ok());
  ASSERT_TRUE(wait_until([&] { return !window_->handled().empty(); }));
  EXPECT_EQ(window_->handled(), std::vector<HandledCommand>({{"webview_navigate", {{"action", "reload"}}}}));
  EXPECT_EQ(requests_for(*app_site_, "/keys"), app_requests);

  // Elsewhere the command is refused before the program sees it, and the page reloads.
  window_->clear();
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  // The marker survives only if the document is never replaced, so its absence proves a real
  // reload.
  ASSERT_EQ(page("window.beforeReload = true; return true;"), json(true));
  int other_requests = requests_for(*other_site_, "/keys");
  ASSERT_TRUE(window_->keys().send_keys({"ctrl+r"}).ok());
  ASSERT_TRUE(wait_until([&] { return requests_for(*other_site_, "/keys") > other_requests; }));
  ASSERT_TRUE(wait_until([&] {
    auto fresh = run_in_page(window_->view(), "return document.readyState === 'complete' && !window.beforeReload;");
    return fresh.ok() && *fresh == json(true);
  }));
  EXPECT_TRUE(window_->handled().empty());
}

// Ctrl+[ goes back and Alt+Right goes forward in the other site's history, while Ctrl+Shift+H goes
// to the configured home; none of these reaches the program.
TEST_F(RefusedOrigin, HistoryAndHomeKeysNavigateByThePage) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_TRUE(window_->load(other_site_->url("/other")));
  ASSERT_TRUE(window_->keys().send_keys({"ctrl+bracketleft"}).ok());
  EXPECT_TRUE(shows(other_site_->url("/keys")));
  ASSERT_TRUE(window_->keys().send_keys({"alt+Right"}).ok());
  EXPECT_TRUE(shows(other_site_->url("/other")));
  // Home is the configured address, on the app's own site.
  ASSERT_TRUE(window_->keys().send_keys({"ctrl+shift+h"}).ok());
  EXPECT_TRUE(shows(app_site_->url("/home")));
  EXPECT_TRUE(window_->handled().empty());
}

// Two presses from 100% store "120%", one 10% step each, only in the page's localStorage; the
// webview's zoom stays 1.0.
TEST_F(RefusedOrigin, ZoomIsStoredWithoutChangingTheView) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_EQ(page("localStorage.clear(); return true;"), json(true));
  ASSERT_TRUE(window_->keys().press({"ctrl+equal", "ctrl+equal"}).ok());
  EXPECT_EQ(page("return localStorage.getItem('htmlZoom');"), json("120%"));
  EXPECT_EQ(*shell::webview_zoom(window_->window()), 1.0);
  EXPECT_TRUE(window_->handled().empty());
}

// F11 only logs the capability refusal for the fullscreen query, and the window stays out of
// fullscreen.
TEST_F(RefusedOrigin, TheFullscreenToggleWarnsAndLeavesTheWindowAlone) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_TRUE(window_->keys().press({"F11"}).ok());
  const std::string warnings = "return window.consoleLines.filter((l) => l.includes('fullscreen'));";
  ASSERT_TRUE(wait_until([&] {
    auto lines = run_in_page(window_->view(), warnings);
    return lines.ok() && !lines->empty();
  }));
  EXPECT_EQ(page(warnings),
            json({"[Olto] Failed to toggle native fullscreen: Command plugin:window|is_fullscreen not allowed by ACL"}));
  EXPECT_EQ(*shell::window_is_fullscreen(window_->window()), false);
}

}  // namespace
}  // namespace olto::test
