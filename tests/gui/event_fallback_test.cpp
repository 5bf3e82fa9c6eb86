// A page on an origin that no capability covers, in a real webview with the real command
// bridge: every command it sends is refused, and the event script does what the page can
// do by itself. Keys are pressed for real through the X server.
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

const char* kPage = "<!doctype html><title>page</title><p>page</p>";

class RefusedOrigin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    app_site_ = std::make_unique<PageServer>("127.0.0.1");
    other_site_ = std::make_unique<PageServer>("127.0.0.2");
    app_site_->add("/home", kPage);
    other_site_->add("/keys", kPage);
    other_site_->add("/other", kPage);
  }
  static void TearDownTestSuite() {
    app_site_.reset();
    other_site_.reset();
  }

  void SetUp() override {
    ScriptWindowOptions options;
    options.config = {{"url", app_site_->url("/home")}, {"url_type", "web"}, {"zoom", 100}};
    options.main_frame_scripts = {
        "js:window.consoleLines = [];"
        "for (const level of ['log', 'warn']) { const original = console[level];"
        "  console[level] = (...args) => { window.consoleLines.push(args.map(String).join(' ')); original(...args); }; }",
        "native_handle", "event"};
    window_ = std::make_unique<ScriptWindow>(options);
    window_->refused_origins.insert(other_site_->origin());
  }

  json page(const std::string& body) {
    auto result = run_in_page(window_->view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  bool shows(const std::string& url) {
    return wait_until([&] {
      const char* uri = webkit_web_view_get_uri(window_->view());
      return uri && uri == url && !webkit_web_view_is_loading(window_->view());
    });
  }

  static std::unique_ptr<PageServer> app_site_;
  static std::unique_ptr<PageServer> other_site_;
  std::unique_ptr<ScriptWindow> window_;
};

std::unique_ptr<PageServer> RefusedOrigin::app_site_;
std::unique_ptr<PageServer> RefusedOrigin::other_site_;

TEST_F(RefusedOrigin, CtrlRReloadsByThePage) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_EQ(page("window.beforeReload = true; return true;"), json(true));
  int hits = other_site_->hits("/keys");
  ASSERT_TRUE(window_->send_keys({"ctrl+r"}).ok());
  ASSERT_TRUE(wait_until([&] { return other_site_->hits("/keys") > hits; }));
  ASSERT_TRUE(wait_until([&] {
    auto fresh = run_in_page(window_->view(), "return document.readyState === 'complete' && !window.beforeReload;");
    return fresh.ok() && *fresh == json(true);
  }));
  EXPECT_EQ(window_->commands_named("webview_navigate").size(), 1u);
}

TEST_F(RefusedOrigin, HistoryAndHomeKeysNavigateByThePage) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_TRUE(window_->load(other_site_->url("/other")));
  ASSERT_TRUE(window_->send_keys({"ctrl+bracketleft"}).ok());
  EXPECT_TRUE(shows(other_site_->url("/keys")));
  ASSERT_TRUE(window_->send_keys({"alt+Right"}).ok());
  EXPECT_TRUE(shows(other_site_->url("/other")));
  // Home is the configured address, on the app's own site.
  ASSERT_TRUE(window_->send_keys({"ctrl+shift+h"}).ok());
  EXPECT_TRUE(shows(app_site_->url("/home")));
}

TEST_F(RefusedOrigin, ZoomIsStoredAndTheFullscreenToggleWarns) {
  ASSERT_TRUE(window_->load(other_site_->url("/keys")));
  ASSERT_EQ(page("localStorage.clear(); return true;"), json(true));
  ASSERT_TRUE(window_->press({"ctrl+equal"}).ok());
  ASSERT_TRUE(wait_until([&] { return !window_->commands_named("set_zoom").empty(); }, 10));
  EXPECT_EQ(page("return localStorage.getItem('htmlZoom');"), json("110%"));
  EXPECT_EQ(webkit_web_view_get_zoom_level(window_->view()), 1.0);

  ASSERT_TRUE(window_->press({"F11"}).ok());
  const std::string warnings = "return window.consoleLines.filter((l) => l.includes('fullscreen'));";
  ASSERT_TRUE(wait_until([&] {
    auto lines = run_in_page(window_->view(), warnings);
    return lines.ok() && !lines->empty();
  }, 10));
  EXPECT_EQ(page(warnings),
            json({"[Olto] Failed to toggle native fullscreen: Command plugin:window|is_fullscreen not allowed by ACL"}));
  EXPECT_FALSE(window_->fullscreen);
}

}  // namespace
}  // namespace olto::test
