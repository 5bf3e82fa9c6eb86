// Windows that pages ask for: the new-window handler builds them around the engine's
// related view, so window.opener works and the opener's web process is shared; and the end of
// that web process, as the program learns it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "shell/webview.h"
#include "shell/window.h"
#include "support/shell_fixture.h"
#include "support/stderr_record.h"
#include "support/temp_folder.h"

namespace olto::test {
namespace {

using namespace olto::shell;

class PopupTest : public ShellTest {
 protected:
  struct Request {
    std::string url;
    std::optional<LogicalSize> size;
    std::optional<LogicalPosition> position;
    bool has_opener = false;
  };

  // An opener window with one page script of its own, whose new-window handler records
  // each request and builds a window "popup-<n>" from it, or denies while `deny_` is set.
  WebviewWindow open_opener(const std::string& url) { return open_window(opener_builder(url)); }
  WebviewWindowBuilder opener_builder(const std::string& url) {
    auto builder = window_builder("opener", url);
    webview_builder_add_init_script(builder, "window.__openerScript = location.pathname;", false);
    webview_builder_set_new_window_handler(builder, [this](const WebviewWindow&, const std::string& requested,
                                                           PopupFeatures features) {
      requests_.push_back({requested, features.size, features.position, features.opener != nullptr});
      if (deny_) return NewWindowResponse::deny();
      auto popup = webview_window_builder_new(app(), "popup-" + std::to_string(requests_.size()),
                                              WebviewUrl::external(requested));
      webview_window_builder_features(popup, std::move(features));
      auto built = webview_window_builder_build(std::move(popup));
      EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
      return built.ok() ? NewWindowResponse::create(*built) : NewWindowResponse::deny();
    });
    return builder;
  }

  // Waits until the window labelled `label` shows the page at `path`.
  WebviewWindow await_page(const std::string& label, const std::string& path) {
    std::optional<WebviewWindow> window;
    EXPECT_TRUE(pump_until([&] {
      window = app_get_webview_window(app(), label);
      if (!window) return false;
      auto state = eval_json(*window, "location.pathname + ' ' + document.readyState");
      return state && *state == "\"" + path + " complete\"";
    })) << label << " never showed " << path;
    if (!window) std::abort();
    return *window;
  }

  std::vector<Request> requests_;
  bool deny_ = false;
};

TEST_F(PopupTest, APopupIsARelatedViewThatSeesItsOpenerAndGetsTheRequestedGeometry) {
  server_.add_page("/opener", "<title>opener</title><script>window.secret = 42;</script>");
  server_.add_page("/popup", "<title>popup</title><p>popup</p>");
  auto opener = open_opener(server_.url("/opener"));

  ASSERT_TRUE(eval_json(opener, "window.child = window.open('" + server_.url("/popup") +
                                    "', '_blank', 'width=420,height=310,left=30,top=40'); true").ok());
  auto popup = await_page("popup-1", "/popup");

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].url, server_.url("/popup"));
  EXPECT_TRUE(requests_[0].has_opener);
  ASSERT_TRUE(requests_[0].size.has_value());
  EXPECT_EQ(requests_[0].size->width, 420);
  EXPECT_EQ(requests_[0].size->height, 310);
  ASSERT_TRUE(requests_[0].position.has_value());
  EXPECT_EQ(requests_[0].position->x, 30);
  EXPECT_EQ(requests_[0].position->y, 40);

  EXPECT_EQ(*eval_json(popup, "window.opener && window.opener.secret"), "42");
  EXPECT_EQ(*eval_json(opener, "window.child.document.title"), "\"popup\"");
  // The engine runs the page with its opener's page content (see PopupFeatures).
  EXPECT_EQ(*eval_json(popup, "window.__openerScript"), "\"/popup\"");
  EXPECT_TRUE(*window_is_visible(popup));
}

TEST_F(PopupTest, APopupWithoutFeaturesHasNoSizeOrPosition) {
  server_.add_page("/opener", "<p>opener</p>");
  server_.add_page("/popup", "<p>popup</p>");
  auto opener = open_opener(server_.url("/opener"));
  ASSERT_TRUE(eval_json(opener, "window.open('" + server_.url("/popup") + "'); true").ok());
  await_page("popup-1", "/popup");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_FALSE(requests_[0].size.has_value());
  EXPECT_FALSE(requests_[0].position.has_value());
}

TEST_F(PopupTest, ClosingAPopupLeavesTheOpenerPageAlive) {
  server_.add_page("/opener", "<script>window.counter = 1;</script>");
  server_.add_page("/popup", "<p>popup</p>");
  auto opener = open_opener(server_.url("/opener"));
  ASSERT_TRUE(eval_json(opener, "window.child = window.open('" + server_.url("/popup") + "'); true").ok());
  auto popup = await_page("popup-1", "/popup");

  // Both ways a popup goes: the page closes it, and its window is closed.
  ASSERT_TRUE(eval_json(opener, "window.child.close(); true").ok());
  ASSERT_TRUE(pump_until([&] { return !popup.is_open(); }));
  EXPECT_EQ(*eval_json(opener, "window.child.closed"), "true");
  EXPECT_EQ(*eval_json(opener, "++window.counter"), "2");

  ASSERT_TRUE(eval_json(opener, "window.child = window.open('" + server_.url("/popup") + "'); true").ok());
  auto second = await_page("popup-2", "/popup");
  ASSERT_TRUE(window_close(second).ok());
  ASSERT_TRUE(pump_until([&] { return !second.is_open(); }));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(*eval_json(opener, "++window.counter"), "3");
  EXPECT_EQ(*eval_json(opener, "window.child.closed"), "true");
  ASSERT_TRUE(webview_reload(opener).ok());
  ASSERT_TRUE(pump_until([&] {
    auto value = eval_json(opener, "document.readyState === 'complete' && window.counter");
    return value && *value == "1";
  }));
}

TEST_F(PopupTest, ADeniedRequestOpensNoWindow) {
  deny_ = true;
  server_.add_page("/opener", "<p>opener</p>");
  server_.add_page("/popup", "<p>popup</p>");
  auto opener = open_opener(server_.url("/opener"));
  ASSERT_TRUE(eval_json(opener, "window.child = window.open('" + server_.url("/popup") + "'); true").ok());
  ASSERT_TRUE(pump_until([&] { return requests_.size() == 1; }));
  ASSERT_TRUE(pump_until([&] {
    auto closed = eval_json(opener, "window.child.closed");
    return closed && *closed == "true";
  }));
  EXPECT_EQ(app_webview_windows(app()).size(), 1u);
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/popup");
}

// The engine reports a web process that crashed or that the program ended
// ("web-process-terminated"), not one that it ends at its network process's request: here a
// frame of another site, with nothing of the program's held back in it (the extension runs
// no rule for frames), reads the cookies of a blank window it opened, a request of a site
// that the process never showed in a window. After the first such end the engine brings the
// page up again in a new process itself; after one more it leaves the page dead. The window's
// end handler reloads the page, as the program's recovery does: each end is one load.
TEST_F(PopupTest, AnEndOfTheWebProcessReachesTheProgramOnceWhetherTheEngineReportsItOrNot) {
  // How many of its next visits the frame's page ends the process at.
  auto kills = std::make_shared<std::atomic<int>>(1);
  server_.add_handler("/attacker", [kills](const HttpRequest&) {
    std::string act = (*kills)-- > 0 ? "const w = open('about:blank'); w.document.cookie;" : "";
    return HttpResponse{200, "text/html", "<script>" + act + "</script>", {{"Cache-Control", "no-store"}}};
  });
  const std::string other = "http://localhost:" + std::to_string(server_.port());
  auto app_loads = std::make_shared<std::atomic<int>>(0);
  server_.add_handler("/app", [app_loads, other](const HttpRequest&) {
    ++*app_loads;
    return HttpResponse{200, "text/html", "<title>app</title><iframe src=\"" + other + "/attacker\"></iframe>",
                        {{"Cache-Control", "no-store"}}};
  });
  TempFolder data("olto-web-process-");
  auto builder = opener_builder(server_.url("/app"));
  webview_builder_data_directory(builder, data.path());
  webview_builder_set_frame_window_script(builder, "void 0;");
  int unreported = 0;
  webview_builder_set_web_process_end_handler(builder, [&](const WebviewWindow& ended) {
    ++unreported;
    *kills = 0;
    ASSERT_TRUE(webview_reload(ended).ok());
  });
  StderrRecord printed;
  auto opener = open_window(std::move(builder));
  int reported = 0;
  ASSERT_TRUE(webview_with_native(opener, [&](WebKitWebView* view) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                                                   gpointer count) { ++*static_cast<int*>(count); }),
                     &reported);
  }).ok());
  auto page_complete = [&] {
    auto state = eval_json(opener, "document.readyState");
    return state && *state == "\"complete\"";
  };

  // The first end: the engine's own reload brings the page back, and the program leaves it.
  const std::string unreported_end = "The web process of the window opener ended without a report from the engine";
  const std::string brought_up = unreported_end + "; the engine brought its page up again";
  ASSERT_TRUE(pump_until([&] { return printed.count(unreported_end) > 0; }))
      << "the frame's blank window did not end the process";
  EXPECT_EQ(printed.count(brought_up), 1u) << printed.text();
  ASSERT_TRUE(pump_until(page_complete));
  EXPECT_EQ(unreported, 0);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(*app_loads, 2);

  // Ends until the engine leaves the page dead (the next, or the one after its own reload):
  // the program hears of that once, and its reload is the page's one load for it.
  *kills = 1000;
  ASSERT_TRUE(webview_reload(opener).ok());
  ASSERT_TRUE(pump_until([&] { return unreported > 0; })) << printed.text();
  ASSERT_TRUE(pump_until(page_complete));
  for (auto& window : app_webview_windows(app())) {
    if (window.label() != "opener") (void)window_close(window);
  }
  ASSERT_TRUE(pump_until([&] { return app_webview_windows(app()).size() == 1; }));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(unreported, 1);
  EXPECT_EQ(reported, 0);
  // The test's reload, the engine's own where it made one, and the end handler's.
  EXPECT_EQ(*app_loads, 3 + printed.count(brought_up)) << printed.text();

  // An end that the engine reports, as it does a crash.
  ASSERT_TRUE(webview_with_native(opener, webkit_web_view_terminate_web_process).ok());
  ASSERT_TRUE(pump_until([&] { return unreported + reported == 2; }));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(unreported + reported, 2);
}

}  // namespace
}  // namespace olto::test
