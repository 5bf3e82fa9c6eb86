// The page configuration script in a real webview: what the page reads back must be the
// record, whatever its texts hold.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/page_config.h"
#include "support/page_eval.h"
#include "support/page_server.h"

namespace {

using nlohmann::json;
using olto::test::load_and_wait;
using olto::test::run_in_page;

// The raw string keeps its backslashes and a double quote as they are; the page must get the same
// pattern back, still matching a www host whose path ends in a digit and refusing a host that only
// begins with the expected name.
const char* const kPattern = R"(^https://(www\.)?chat\.example\.test/[^"\s]*\d$)";
// Mixes non-ASCII scripts, an emoji, a double quote, a slash and a backslash, all of which the
// generated script must carry through unchanged.
const char* const kTitle = "Чат ✓ 聊天 😀 \"quoted\" / \\";

olto::WindowConfig sample_window() {
  olto::WindowConfig window;
  // Holds "</script>" and an ampersand, texts that could break out of an inline script or get
  // altered if placed without escaping.
  window.url = "https://chat.example.test/app?x=1&y=</script>";
  window.url_type = "web";
  window.width = 1200;
  // Fractional on purpose: the page must read 780.5, not a rounded value.
  window.height = 780.5;
  window.title = kTitle;
  window.internal_url_regex = kPattern;
  // The embedded newline has to survive as a newline in the page's string.
  window.activation_shortcut = "Ctrl+Shift+\n";
  window.site_styles = false;
  return window;
}

class PageConfigInPage : public ::testing::Test {
 protected:
  // Runs once for the whole suite: GTK is initialised before any widget is made, and both tests
  // share the one loopback server.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<olto::test::PageServer>("127.0.0.1");
    // The page notes the object while its own first script runs, before it has loaded.
    server_->add("/page",
                 "<!doctype html><html><head><script>"
                 "window.seenWhileParsing = JSON.stringify(window.oltoConfig);"
                 "</script></head><body><iframe src=\"/frame\"></iframe></body></html>");
    // /page embeds this document in an iframe, so a second document in the same view gets the
    // script too.
    server_->add("/frame", "<!doctype html><html><body>frame</body></html>");
  }
  static void TearDownTestSuite() { server_.reset(); }

  void TearDown() override {
    // Destroying the toplevel also destroys the view that view_with put inside it.
    if (window_) gtk_widget_destroy(window_);
  }

  // Injects the script at document start in every frame, so it runs before the page's own head
  // script records window.oltoConfig as seenWhileParsing.
  WebKitWebView* view_with(const std::string& script) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    gtk_widget_show_all(window_);
    return view;
  }

  static std::unique_ptr<olto::test::PageServer> server_;
  GtkWidget* window_ = nullptr;
};

std::unique_ptr<olto::test::PageServer> PageConfigInPage::server_;

TEST_F(PageConfigInPage, TextsReadBackUnchangedInPageAndFrames) {
  olto::WindowConfig window = sample_window();
  // With false, the object must have no page_popup member; the second test passes true and reads
  // it back as true.
  WebKitWebView* view = view_with(olto::page_config_script(window, false));
  ASSERT_TRUE(load_and_wait(view, server_->url("/page")));

  auto read = run_in_page(view, R"(
    const c = window.oltoConfig;
    const frame = document.querySelector('iframe').contentWindow;
    return {
      title: c.title,
      pattern: c.internal_url_regex,
      url: c.url,
      shortcut: c.activation_shortcut,
      matches: new RegExp(c.internal_url_regex).test('https://www.chat.example.test/room/42'),
      rejects: new RegExp(c.internal_url_regex).test('https://chat.example.test.evil/1'),
      width: c.width, height: c.height, zoom: c.zoom, siteStyles: c.site_styles,
      hasPopup: 'page_popup' in c,
      members: Object.keys(c).length,
      sameWhileParsing: window.seenWhileParsing === JSON.stringify(c),
      sameInFrame: JSON.stringify(frame.oltoConfig) === JSON.stringify(c),
      ownFrameObject: frame.oltoConfig !== c,
    };)");
  ASSERT_TRUE(read.ok()) << read.error();
  const json& page = *read;
  EXPECT_EQ(page["title"], kTitle);
  EXPECT_EQ(page["pattern"], kPattern);
  EXPECT_EQ(page["url"], window.url);
  EXPECT_EQ(page["shortcut"], window.activation_shortcut);
  EXPECT_EQ(page["matches"], true);
  EXPECT_EQ(page["rejects"], false);
  EXPECT_EQ(page["width"], 1200);
  EXPECT_EQ(page["height"], 780.5);
  EXPECT_EQ(page["zoom"], 100);
  EXPECT_EQ(page["siteStyles"], true);
  EXPECT_EQ(page["hasPopup"], false);
  // Pins the object's exact member count.
  EXPECT_EQ(page["members"], 32);
  EXPECT_EQ(page["sameWhileParsing"], true);
  EXPECT_EQ(page["sameInFrame"], true);
  EXPECT_EQ(page["ownFrameObject"], true);
}

// Changes a page makes to its object must not carry over to the next document loaded in the same
// view.
TEST_F(PageConfigInPage, EveryDocumentGetsAFreshObject) {
  WebKitWebView* view = view_with(olto::page_config_script(sample_window(), true));
  ASSERT_TRUE(load_and_wait(view, server_->url("/page")));
  auto changed = run_in_page(view, "window.oltoConfig.url = 'changed'; return window.oltoConfig.page_popup;");
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(*changed, true);

  // Loading /frame as the top document runs the script again, so url is back to the record's
  // value.
  ASSERT_TRUE(load_and_wait(view, server_->url("/frame")));
  auto again = run_in_page(view, "return [window.oltoConfig.url, window.oltoConfig.page_popup];");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, json::array({sample_window().url, true}));
}

}  // namespace
