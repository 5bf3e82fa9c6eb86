// Page scripts per frame and the webview operations, against pages from loopback servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "shell/tasks.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/shell_fixture.h"

namespace olto::test {
namespace {

using namespace olto::shell;

// Adds a polling wait on a page value to the shared shell fixture; the tests below also rely on
// its server_, app(), open_window, window_builder, eval_json and pump_until.
class WebviewTest : public ShellTest {
 protected:
  // Waits until `script` evaluates to `expected` (JSON text) in the window's page.
  bool await_value(const WebviewWindow& window, const std::string& script, const std::string& expected) {
    // pump_until keeps the main loop turning and runs the script again on each check, so the
    // result only says whether the value appeared in time. The match is on JSON text, so an
    // expected string keeps its quotes, as in "\"/two\"".
    return pump_until([&] {
      auto value = eval_json(window, script);
      return value && *value == expected;
    });
  }
};

TEST_F(WebviewTest, PageScriptsRunInOrderAtDocumentStartInTheirFrames) {
  // A second loopback address is a different host and so a different origin. The frame is
  // cross-origin to the page, and it can only hand its log back through postMessage.
  TestHttpServer other("127.0.0.2");  // a second origin for the frame
  // The frame sends back what its own __log held when it was parsed; only scripts added for all
  // frames can have filled it.
  other.add_page("/frame", "<script>parent.postMessage({frame: (window.__log || []).join()}, '*');</script>");
  // The page's inline script copies __log while the page is parsed, after every document-start
  // script has run and before the frame loads. It stores whatever the frame later posts.
  server_.add_page("/page",
                   "<script>window.__atParse = (window.__log || []).join();"
                   "window.addEventListener('message', e => { window.__frameLog = e.data.frame; });</script>"
                   "<iframe src='" + other.url("/frame") + "'></iframe>");
  auto builder = window_builder("main", server_.url("/page"));
  // Each script appends its name; a script for all frames also runs inside the frame.
  const std::pair<const char*, bool> scripts[] = {{"all-1", true}, {"main-1", false}, {"all-2", true}, {"main-2", false}};
  for (auto [name, all_frames] : scripts) {
    webview_builder_add_init_script(builder, std::string("(window.__log = window.__log || []).push('") + name + "');",
                                    all_frames);
  }
  auto window = open_window(std::move(builder));

  EXPECT_EQ(*eval_json(window, "window.__atParse"), "\"all-1,main-1,all-2,main-2\"");
  // The frame's report arrives by message after the frame has loaded, so it is waited for rather
  // than read once.
  EXPECT_TRUE(await_value(window, "window.__frameLog", "\"all-1,all-2\""));
}

// Checks the order in which script sources run: a setup given to the app builder, then a setup
// added to the built app, then the plugin's webview hook, and last the window's own init scripts.
TEST_F(WebviewTest, WebviewSetupsAndPluginScriptsComeBeforeTheWindowsOwn) {
  class ScriptPlugin : public Plugin {
   public:
    std::string name() const override { return "script"; }
    void on_webview_created(const App&, const WebviewWindow&, WebKitWebView*, WebKitUserContentManager* content) override {
      add(content, "plugin");
    }
    // Adds a top-frame, document-start user script that pushes `name` onto __log. The content
    // manager keeps its own reference, so the local one is released straight after adding.
    static void add(WebKitUserContentManager* content, const char* name) {
      std::string source = std::string("(window.__log = window.__log || []).push('") + name + "');";
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
  };
  auto app_builder = app_builder_new();
  app_builder_add_plugin(app_builder, std::make_shared<ScriptPlugin>());
  app_builder_add_webview_setup(app_builder, [](const WebviewWindow&, WebKitWebView*, WebKitUserContentManager* content) {
    ScriptPlugin::add(content, "setup");
  });
  build_app(std::move(app_builder));
  // Added after build_app, this setup still reaches windows opened later, and it runs after the
  // builder's setup.
  app().add_webview_setup([](const WebviewWindow&, WebKitWebView*, WebKitUserContentManager* content) {
    ScriptPlugin::add(content, "late-setup");
  });
  server_.add_page("/", "<script>window.__atParse = window.__log.join();</script>");
  auto builder = window_builder("main", server_.url("/"));
  // This script pushes without creating __log. It only works if an earlier script has already made
  // the array, so an exception here would mean it ran first.
  webview_builder_add_init_script(builder, "window.__log.push('window');", false);
  auto window = open_window(std::move(builder));
  EXPECT_EQ(*eval_json(window, "window.__atParse"), "\"setup,late-setup,plugin,window\"");
}

TEST_F(WebviewTest, LoadReloadZoomAndAddress) {
  server_.add_page("/one", "<script>window.__stamp = Math.random();</script>");
  server_.add_page("/two", "<p>two</p>");
  auto window = open_window(window_builder("main", server_.url("/one")));
  EXPECT_EQ(*webview_url(window), server_.url("/one"));

  // Reload runs the page again: a fresh stamp.
  auto stamp = *eval_json(window, "window.__stamp");
  ASSERT_TRUE(webview_reload(window).ok());
  // The wait needs both a finished load and a changed stamp. While loading, the && expression
  // gives "false", which is excluded. Math.random makes the old stamp repeating on a fresh run
  // very unlikely.
  ASSERT_TRUE(pump_until([&] {
    auto now = eval_json(window, "document.readyState === 'complete' && window.__stamp");
    return now && *now != "false" && *now != stamp;
  }));

  ASSERT_TRUE(webview_set_zoom(window, 1.25).ok());
  EXPECT_DOUBLE_EQ(*webview_zoom(window), 1.25);
  // A zero zoom is refused, and the zoom stays at 1.25 instead of being reset.
  EXPECT_FALSE(webview_set_zoom(window, 0).ok());
  EXPECT_DOUBLE_EQ(*webview_zoom(window), 1.25);

  ASSERT_TRUE(webview_load_url(window, server_.url("/two")).ok());
  ASSERT_TRUE(await_value(window, "location.pathname", "\"/two\""));
  EXPECT_EQ(*webview_url(window), server_.url("/two"));
  // Text that is not an address is refused rather than sent to the engine.
  EXPECT_FALSE(webview_load_url(window, "not a url").ok());
}

TEST_F(WebviewTest, ScriptErrorsComeBackAsErrors) {
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));
  EXPECT_EQ(*eval_json(window, "({a: [1, 'b']})"), "{\"a\":[1,\"b\"]}");
  // A script result comes back as JSON text; undefined, which JSON cannot hold, comes back as
  // "null".
  EXPECT_EQ(*eval_json(window, "undefined"), "null");
  auto thrown = eval_json(window, "throw new Error('boom')");
  ASSERT_FALSE(thrown.ok());
  // A thrown exception becomes a failed result whose error text carries the exception's message.
  EXPECT_NE(thrown.error().find("boom"), std::string::npos);
}

TEST_F(WebviewTest, CookiesForAnAddressComeFromTheWebviewsStore) {
  server_.add_response("/login", HttpResponse{200, "text/html", "<p>in</p>",
                                              {{"Set-Cookie", "session=abc123; Path=/"},
                                               {"Set-Cookie", "scoped=1; Path=/private"}}});
  auto window = open_window(window_builder("main", server_.url("/login")));

  // At "/" only the Path=/ cookie applies. Under "/private/x" both cookies apply, which gives the
  // count of 2 below.
  auto cookies = webview_cookies_for_url(window, server_.url("/"));
  ASSERT_TRUE(cookies.ok()) << cookies.error();
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  EXPECT_EQ((*cookies)[0].value, "abc123");

  auto scoped = webview_cookies_for_url(window, server_.url("/private/x"));
  ASSERT_TRUE(scoped.ok());
  EXPECT_EQ(scoped->size(), 2u);
  // A host the store holds nothing for gives an empty list, not an error.
  EXPECT_TRUE(webview_cookies_for_url(window, "http://127.0.0.2:1/")->empty());
}

TEST_F(WebviewTest, OperationsOnAClosedWindowFailCleanly) {
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));
  // The GTK window is destroyed directly instead of through window_close. The wrapper must learn
  // that it is closed from the widget's own destruction.
  gtk_widget_destroy(GTK_WIDGET(*window_gtk_window(window)));
  EXPECT_FALSE(window.is_open());
  EXPECT_FALSE(app_get_webview_window(app(), "main").has_value());

  // Each operation is paired with its name, so a failure message says which one wrongly succeeded.
  const std::pair<const char*, bool> results[] = {
      {"url", webview_url(window).ok()},
      {"zoom", webview_zoom(window).ok()},
      {"cookies", webview_cookies_for_url(window, server_.url("/")).ok()},
      {"eval", webview_eval_script(window, "1").ok()},
      {"load", webview_load_url(window, server_.url("/")).ok()},
      {"reload", webview_reload(window).ok()},
      {"native", webview_with_native(window, [](WebKitWebView*) { ADD_FAILURE() << "ran on a closed window"; }).ok()},
      {"visible", window_is_visible(window).ok()},
      {"show", window_show(window).ok()},
      {"title", window_set_title(window, "x").ok()},
      {"gtk window", window_gtk_window(window).ok()},
  };
  for (auto [what, ok] : results) EXPECT_FALSE(ok) << what;
  auto failed = webview_url(window);
  // The closed-window error names the window by its label.
  EXPECT_EQ(failed.error(), "window 'main' is closed");
}

// Downloads read the page's address and cookies and show toasts from their worker; those
// operations are carried to the main thread. Every other operation belongs to the main
// thread: from a worker it changes nothing and says so.
TEST_F(WebviewTest, DownloadOperationsWorkFromAWorkerThreadAndTheOthersAreRefusedThere) {
  server_.add_page("/", "<title>worker</title>");
  auto window = open_window(window_builder("main", server_.url("/")));
  // The window is hidden first, so that visibility at the end shows whether window_show from the
  // worker changed anything.
  ASSERT_TRUE(window_hide(window).ok());

  struct Seen {
    bool done = false;
    std::string url;
    bool cookies_ok = false, script_ok = false;
    std::string show_error, load_error;
  } seen;
  // The main thread pumps instead of joining at once, because operations carried to the main
  // thread wait for it to run them.
  std::thread worker([&] {
    EXPECT_FALSE(is_main_thread());
    // value() is read on the spot: the address is expected to come back to the worker
    // synchronously.
    seen.url = webview_url(window).value();
    seen.cookies_ok = webview_cookies_for_url(window, server_.url("/")).ok();
    // The script runs in the page later, on the main thread; its effect is checked below with
    // await_value.
    seen.script_ok = webview_eval_script(window, "document.title = 'from a worker'").ok();
    seen.show_error = window_show(window).error();
    seen.load_error = webview_load_url(window, server_.url("/next")).error();
    seen.done = true;
  });
  // The main loop runs until the worker has recorded everything; only then is the join safe.
  ASSERT_TRUE(pump_until([&] { return seen.done; }));
  worker.join();

  EXPECT_EQ(seen.url, server_.url("/"));
  EXPECT_TRUE(seen.cookies_ok);
  EXPECT_TRUE(seen.script_ok);
  EXPECT_TRUE(await_value(window, "document.title", "\"from a worker\""));
  EXPECT_EQ(seen.show_error, "window 'main' is only reachable on the main thread");
  // Window and navigation operations share one refusal text, which names the window.
  EXPECT_EQ(seen.load_error, seen.show_error);
  EXPECT_FALSE(window_is_visible(window).value());
  // The refused load left the page on "/", and the refused show left the window hidden.
  EXPECT_EQ(*webview_url(window), server_.url("/"));
}

TEST_F(WebviewTest, AWindowBuiltFromAWorkerThreadIsMadeOnTheMainThread) {
  server_.add_page("/", "<title>from a worker</title>");
  bool made_on_main = false;
  auto builder = app_builder_new();
  app_builder_add_webview_setup(builder, [&](const WebviewWindow&, WebKitWebView*, WebKitUserContentManager*) {
    // The setup runs while the webview is made, so this records which thread made it.
    made_on_main = is_main_thread();
  });
  build_app(std::move(builder));
  std::optional<Result<WebviewWindow>> built;
  // `built` stays empty until the worker has a result, which lets the main thread pump until it
  // appears.
  std::thread worker([&] { built = webview_window_builder_build(window_builder("from-worker", server_.url("/"))); });
  ASSERT_TRUE(pump_until([&] { return built.has_value(); }));
  worker.join();
  ASSERT_TRUE(built->ok()) << built->error();
  EXPECT_TRUE(made_on_main);
  // The outer dereference opens the optional and the inner one opens the Result.
  EXPECT_TRUE(await_value(**built, "document.title", "\"from a worker\""));
}

TEST_F(WebviewTest, SizeAndPositionChangesAreReportedAsWindowEvents) {
  std::vector<std::string> events;
  auto builder = app_builder_new();
  app_builder_set_window_event_handler(builder, [&](const WebviewWindow&, WindowEvent& event) {
    if (event.kind == WindowEventKind::Resized) events.push_back("resized " + std::to_string(event.width) + "x" + std::to_string(event.height));
    if (event.kind == WindowEventKind::Moved) events.push_back("moved " + std::to_string(event.x) + "," + std::to_string(event.y));
  });
  build_app(std::move(builder));
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));
  // (Without a window manager nothing reports the first placement, only changes.)
  GtkWindow* native = *window_gtk_window(window);
  gtk_window_resize(native, 500, 400);
  // Events are searched for rather than compared in order, because other resize or move reports
  // may come before the one asked for.
  ASSERT_TRUE(pump_until([&] { return std::find(events.begin(), events.end(), "resized 500x400") != events.end(); }));
  gtk_window_move(native, 120, 80);
  ASSERT_TRUE(pump_until([&] { return std::find(events.begin(), events.end(), "moved 120,80") != events.end(); }));
}

}  // namespace
}  // namespace olto::test
