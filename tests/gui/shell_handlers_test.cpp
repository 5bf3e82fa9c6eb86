// The window's handlers and events: close requests, navigation, titles, downloads, the
// asset scheme, web-data stores and proxies.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>

#include "shell/paths.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/shell_fixture.h"

namespace olto::test {
namespace {

using namespace olto::shell;
namespace fs = std::filesystem;

class HandlersTest : public ShellTest {
 protected:
  // Pumps the loop until the script's JSON-encoded result equals the expected text; strings
  // therefore need their quotes, e.g. "\"/allowed\"".
  bool await_value(const WebviewWindow& window, const std::string& script, const std::string& expected) {
    return pump_until([&] {
      auto value = eval_json(window, script);
      return value && *value == expected;
    });
  }

  // Makes home/scratch/name, with any missing parents; a folder that already exists is reused as
  // it is.
  fs::path scratch_dir(const std::string& name) {
    auto home = path_home_dir();  // the private home of the test desktop
    fs::path dir = *home / "scratch" / name;
    fs::create_directories(dir);
    return dir;
  }
};

TEST_F(HandlersTest, CloseRequestsCanBeCancelledAndOtherwiseDestroyTheWindow) {
  std::vector<std::string> events;
  // While keep is true, every close request is cancelled; the handler reads it by reference, so
  // flipping it later changes the outcome.
  bool keep = true;
  auto builder = app_builder_new();
  app_builder_set_window_event_handler(builder, [&](const WebviewWindow& window, WindowEvent& event) {
    if (event.kind == WindowEventKind::CloseRequested) {
      events.push_back("close-requested " + window.label());
      if (keep) window_prevent_close(event);
    }
    if (event.kind == WindowEventKind::Destroyed) events.push_back("destroyed " + window.label());
  });
  build_app(std::move(builder));
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));

  ASSERT_TRUE(window_close(window).ok());
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  // Waits a further 100 ms after the first event, so a wrongly delivered destroy would have time
  // to show up.
  pump_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(window.is_open());
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested main"}));

  // A page's window.close() is a close request as well.
  ASSERT_TRUE(webview_eval_script(window, "window.close()").ok());
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_TRUE(window.is_open());

  // The third close request goes through: three close-requested entries, then a single destroyed
  // entry.
  keep = false;
  ASSERT_TRUE(window_close(window).ok());
  ASSERT_TRUE(pump_until([&] { return !window.is_open(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested main", "close-requested main", "close-requested main",
                                              "destroyed main"}));
}

TEST_F(HandlersTest, PluginsSeeWindowsBeforeTheirFirstLoadAndEventsBeforeTheApp) {
  struct Log {
    std::vector<std::string> lines;
  };
  auto log = std::make_shared<Log>();
  class Recorder : public Plugin {
   public:
    explicit Recorder(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::string name() const override { return "recorder"; }
    void on_window_created(const App&, const WebviewWindow& window) override {
      auto visible = window_is_visible(window);
      // Logs whether the window was already visible when the plugin first saw it.
      log_->lines.push_back("created " + window.label() + (visible && *visible ? " visible" : " hidden"));
    }
    void on_window_event(const App&, const WebviewWindow&, WindowEvent& event) override {
      if (event.kind == WindowEventKind::CloseRequested) log_->lines.push_back("plugin close");
    }
    std::shared_ptr<Log> log_;
  };
  auto builder = app_builder_new();
  app_builder_add_plugin(builder, std::make_shared<Recorder>(log));
  app_builder_set_window_event_handler(builder, [log](const WebviewWindow&, WindowEvent& event) {
    if (event.kind == WindowEventKind::CloseRequested) log->lines.push_back("app close");
  });
  app_builder_set_page_load_handler(builder, [log](const WebviewWindow&, const PageLoadEvent& event) {
    if (event.kind == PageLoadKind::Started) log->lines.push_back("load started");
  });
  build_app(std::move(builder));
  server_.add_page("/", "<p>x</p>");
  auto window = open_window(window_builder("main", server_.url("/")));
  ASSERT_TRUE(window_close(window).ok());
  ASSERT_TRUE(pump_until([&] { return !window.is_open(); }));
  // The plugin sees the window hidden before its first load starts. For the close request, the
  // plugin hears of it before the app's handler.
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{"created main hidden", "load started", "plugin close", "app close"}));
}

TEST_F(HandlersTest, TheNavigationHandlerCanStopANavigation) {
  std::vector<std::string> asked;
  server_.add_page("/start", "<p>start</p>");
  server_.add_page("/allowed", "<p>allowed</p>");
  server_.add_page("/blocked", "<p>blocked</p>");
  auto builder = window_builder("main", server_.url("/start"));
  webview_builder_set_navigation_handler(builder, [&](const WebviewWindow&, const std::string& url) {
    asked.push_back(url);
    // Returning false stops the navigation; every URL containing "/blocked" is refused.
    return url.find("/blocked") == std::string::npos;
  });
  auto window = open_window(std::move(builder));
  ASSERT_TRUE(webview_eval_script(window, "location.href = '/blocked'").ok());
  // A stopped navigation gives nothing to wait on, so a fixed pause lets any wrong load happen
  // before moving on.
  pump_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(webview_eval_script(window, "location.href = '/allowed'").ok());
  ASSERT_TRUE(await_value(window, "location.pathname", "\"/allowed\""));

  // The handler is asked about the first load as well, and once for each URL; the server must
  // never receive a request for /blocked.
  EXPECT_EQ(asked, (std::vector<std::string>{server_.url("/start"), server_.url("/blocked"), server_.url("/allowed")}));
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/blocked");
}

TEST_F(HandlersTest, TheTitleHandlerFollowsTheDocumentTitle) {
  std::vector<std::string> titles;
  server_.add_page("/", "<title>first</title>");
  auto builder = window_builder("main", server_.url("/"));
  webview_window_builder_title(builder, "window title");
  webview_builder_set_title_handler(builder, [&](const WebviewWindow&, const std::string& title) {
    titles.push_back(title);
  });
  auto window = open_window(std::move(builder));
  // The window keeps the builder's title, not the document's title.
  EXPECT_EQ(*window_title(window), "window title");
  ASSERT_TRUE(webview_eval_script(window, "document.title = 'second'").ok());
  ASSERT_TRUE(pump_until([&] { return !titles.empty() && titles.back() == "second"; }));
  // The first title reported is the one in the page's markup.
  EXPECT_EQ(titles.front(), "first");
  EXPECT_EQ(*window_title(window), "window title");  // the handler decides what the window shows
}

TEST_F(HandlersTest, DownloadsAskTheHandlerForTheirDestinationAndReportTheirEnd) {
  auto folder = scratch_dir("downloads");
  server_.add_response("/file", HttpResponse{200, "application/octet-stream", "payload bytes",
                                             {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
  server_.add_response("/refused", HttpResponse{200, "application/octet-stream", "no",
                                                {{"Content-Disposition", "attachment; filename=\"no.bin\""}}});
  server_.add_page("/", "<p>downloads</p>");
  std::vector<std::string> seen;
  std::optional<DownloadFinished> finished_file, finished_refused;
  auto builder = window_builder("main", server_.url("/"));
  webview_builder_set_download_handler(builder, [&](const WebviewWindow& window, DownloadEvent& event) {
    // The suggested destination's file name comes from the Content-Disposition header, e.g.
    // "report.bin". Setting destination chooses where the file goes, and returning false refuses
    // the download.
    if (auto* request = std::get_if<DownloadRequested>(&event)) {
      seen.push_back(window.label() + " requested " + request->url + " " + request->destination.filename().string());
      if (request->url.find("/refused") != std::string::npos) return false;
      request->destination = folder / "chosen.bin";
      return true;
    }
    if (auto* created = std::get_if<DownloadCreated>(&event)) {
      seen.push_back(window.label() + " created " + created->destination.filename().string());
      return true;
    }
    // Any event that is neither Requested nor Created is taken to be Finished; its URL decides
    // which optional records it.
    auto& finished = std::get<DownloadFinished>(event);
    (finished.url.find("/refused") != std::string::npos ? finished_refused : finished_file) = finished;
    return true;
  });
  auto window = open_window(std::move(builder));

  ASSERT_TRUE(webview_load_url(window, server_.url("/file")).ok());
  ASSERT_TRUE(pump_until([&] { return finished_file.has_value(); }));
  EXPECT_TRUE(finished_file->success);
  ASSERT_TRUE(finished_file->path.has_value());
  EXPECT_EQ(*finished_file->path, folder / "chosen.bin");
  std::ifstream written(folder / "chosen.bin");
  std::string content((std::istreambuf_iterator<char>(written)), {});
  EXPECT_EQ(content, "payload bytes");

  ASSERT_TRUE(webview_load_url(window, server_.url("/refused")).ok());
  ASSERT_TRUE(pump_until([&] { return finished_refused.has_value(); }));
  // A refused download ends unsuccessfully, with no path and no file written.
  EXPECT_FALSE(finished_refused->success);
  EXPECT_FALSE(finished_refused->path.has_value());
  EXPECT_FALSE(fs::exists(folder / "no.bin"));

  // The refused download never reaches Created, so only three lines are seen.
  EXPECT_EQ(seen, (std::vector<std::string>{"main requested " + server_.url("/file") + " report.bin",
                                            "main created chosen.bin",
                                            "main requested " + server_.url("/refused") + " no.bin"}));
  // A download is not a page: the window goes back to the page it had (the refused address
  // may show for a moment while the engine turns the load into a download).
  EXPECT_TRUE(pump_until([&] { return *webview_url(window) == server_.url("/"); })) << *webview_url(window);
}

TEST_F(HandlersTest, AnExistingFileIsNeverOverwritten) {
  auto folder = scratch_dir("taken");
  { std::ofstream(folder / "taken.bin") << "keep me"; }
  server_.add_response("/file", HttpResponse{200, "application/octet-stream", "new",
                                             {{"Content-Disposition", "attachment; filename=\"x.bin\""}}});
  server_.add_page("/", "<p>x</p>");
  std::optional<DownloadFinished> finished;
  auto builder = window_builder("main", server_.url("/"));
  webview_builder_set_download_handler(builder, [&](const WebviewWindow&, DownloadEvent& event) {
    // Points every download at the file that already exists; the handler accepts every event.
    if (auto* request = std::get_if<DownloadRequested>(&event)) request->destination = folder / "taken.bin";
    if (auto* done = std::get_if<DownloadFinished>(&event)) finished = *done;
    return true;
  });
  auto window = open_window(std::move(builder));
  ASSERT_TRUE(webview_load_url(window, server_.url("/file")).ok());
  ASSERT_TRUE(pump_until([&] { return finished.has_value(); }));
  // The download must fail rather than replace the file, and the old content must remain.
  EXPECT_FALSE(finished->success);
  std::ifstream kept(folder / "taken.bin");
  std::string content((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(content, "keep me");
}

TEST_F(HandlersTest, AMissingPackagedPageGivesANotFoundPage) {
  auto builder = webview_window_builder_new(app(), "main", WebviewUrl::application("missing/page.html"));
  auto window = open_window(std::move(builder));
  EXPECT_EQ(*webview_url(window), "olto://localhost/missing/page.html");
  EXPECT_EQ(*eval_json(window, "document.title"), "\"404 Not Found\"");
}

TEST_F(HandlersTest, WindowsNamingOneDataDirectoryShareTheirStoreAndPrivateOnesKeepNothing) {
  auto data = scratch_dir("web-data");
  server_.add_response("/set", HttpResponse{200, "text/html", "<p>set</p>", {{"Set-Cookie", "shared=yes; Path=/"}}});
  server_.add_page("/", "<p>plain</p>");

  auto first = window_builder("first", server_.url("/set"));
  webview_builder_data_directory(first, data);
  auto a = open_window(std::move(first));
  auto second = window_builder("second", server_.url("/"));
  // Appending "." and an empty part spells the same folder differently; the test expects both
  // windows to get one shared store anyway.
  webview_builder_data_directory(second, data / "." / "");  // the same folder, written differently
  auto b = open_window(std::move(second));
  auto secret = window_builder("private", server_.url("/"));
  webview_builder_data_directory(secret, data);
  // Incognito wins over the data directory: that window's view is ephemeral and sees no cookies.
  secret.incognito = true;
  auto c = open_window(std::move(secret));

  // The cookie set by /set in window "first" shows up in window "second" at the same origin.
  EXPECT_EQ(webview_cookies_for_url(b, server_.url("/"))->size(), 1u);
  EXPECT_TRUE(webview_cookies_for_url(c, server_.url("/"))->empty());
  bool same_context = false, ephemeral = false;
  (void)webview_with_native(a, [&](WebKitWebView* va) {
    (void)webview_with_native(b, [&](WebKitWebView* vb) {
      // The native views are reached one inside the other, so both contexts can be compared in one
      // place.
      same_context = webkit_web_view_get_context(va) == webkit_web_view_get_context(vb);
    });
  });
  (void)webview_with_native(c, [&](WebKitWebView* vc) { ephemeral = webkit_web_view_is_ephemeral(vc); });
  EXPECT_TRUE(same_context);
  EXPECT_TRUE(ephemeral);
  // The shared store keeps its cookies in cookies.sqlite inside the data folder.
  EXPECT_TRUE(fs::exists(data / "cookies.sqlite"));
}

TEST_F(HandlersTest, AnHttpProxyCarriesThePagesRequests) {
  // The test server plays the proxy: the page's host never resolves, the proxy serves it.
  server_.add_page("/", "<title>through the proxy</title>");
  // Names under .invalid never resolve, so the page can only load through the proxy.
  auto builder = window_builder("main", "http://proxied.invalid/");
  webview_builder_data_directory(builder, scratch_dir("proxied"));
  webview_builder_proxy_url(builder, server_.origin());
  auto window = open_window(std::move(builder));
  EXPECT_EQ(*eval_json(window, "document.title"), "\"through the proxy\"");
  auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  // The Host header keeps the page's own host, which shows the request came to the server as a
  // proxy request.
  EXPECT_EQ(requests.back().headers["host"], "proxied.invalid");
}

TEST_F(HandlersTest, ProxiesOtherThanHttpAndSocks5AreRefused) {
  struct Case {
    const char* proxy;
    bool accepted;
  };
  // The scheme is matched without regard to case ("HTTP" is accepted); https and socks4 are
  // refused, as are a string with no scheme and one with no host.
  const Case cases[] = {{"http://127.0.0.1:3128", true}, {"socks5://127.0.0.1:1080", true},
                        {"HTTP://127.0.0.1:3128", true}, {"https://127.0.0.1:3128", false},
                        {"socks4://127.0.0.1:1080", false}, {"ftp://127.0.0.1", false},
                        {"not a url", false},              {"http://", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    // Each case gets its own label from the counter, while all of them share one data folder.
    auto builder = window_builder("proxy-" + std::to_string(n++), "about:blank");
    webview_builder_data_directory(builder, scratch_dir("proxy-cases"));
    webview_builder_proxy_url(builder, c.proxy);
    auto built = webview_window_builder_build(std::move(builder));
    EXPECT_EQ(built.ok(), c.accepted) << (built.ok() ? "" : built.error());
    if (!c.accepted && !built.ok() && std::string(c.proxy).find("://") != std::string::npos &&
        std::string(c.proxy) != "http://") {
      EXPECT_NE(built.error().find("only http and socks5"), std::string::npos) << built.error();
    }
  }
}

}  // namespace
}  // namespace olto::test
