// The download command as a user meets it in the program's window: the context menu's
// download item (real clicks) sends "download_file" to the program's own handler, which
// fetches with the webview's cookies and the page's user agent from a loopback server,
// saves under a free name, shows its toasts in the page, and a click on the finished toast
// shows the file in a stand-in file manager on the private bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/download/last_download.h"
#include "app/window.h"
#include "shell/webview.h"
#include "shell/opener_plugin.h"
#include "support/dbus_mock.h"
#include "support/download_server.h"
#include "support/folder_files.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Writes down every toast before it fades, and the page's console errors.
const char* kPageWatchers = R"(<script>
window.toasts = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.classList && node.classList.contains('olto-toast')) window.toasts.push(node.textContent);
    }
  }
}).observe(document.documentElement, { childList: true, subtree: true });
window.errors = [];
const originalError = console.error;
console.error = (...args) => { window.errors.push(args.map(String).join(' ')); originalError(...args); };
</script>)";

// Shares one program window, one loopback page site, one download server and one mocked file
// manager across every test; the suite builds them once, and each test starts from an empty
// Downloads folder and a fresh load of the page.
class DownloadCommand : public ::testing::Test {
 protected:
  // The window manager is started and checked first, and the page, the servers and the
  // file-manager mock all exist before the window is built and loads the configured address.
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    files_ = std::make_unique<DownloadServer>();
    site_ = std::make_unique<test::TestHttpServer>("127.0.0.1");
    // Each link is a 160 by 40 block so a real pointer click lands inside it. All three point at
    // the download server rather than the page's own site, which is why the referer test expects
    // only the page's origin.
    site_->add_page("/page", std::string("<!doctype html><title>page</title>") + kPageWatchers +
                                 "<style>a{display:block;width:160px;height:40px;margin:8px}</style>"
                                 "<a id=\"file\" href=\"" + files_->url("/file/report.pdf?size=3000") + "\">report</a>"
                                 "<a id=\"echo\" href=\"" + files_->url("/echo?download") + "\">echo</a>"
                                 "<a id=\"missing\" href=\"" + files_->url("/status/gone.pdf?code=404") + "\">gone</a>");
    // The mock claims the file-manager name on the private bus, so a reveal request reaches it and
    // is recorded, not a real desktop program.
    file_manager_ = DbusMock::service("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1");
    ASSERT_TRUE(file_manager_);
    // ShowItems takes an array of strings and a string ("ass") and returns nothing; the tests read
    // back only the recorded arguments.
    file_manager_->add_method("org.freedesktop.FileManager1", "ShowItems", "ass", "", "");
    ProgramWindowOptions options;
    options.configured_url = site_->url("/page");
    // Page commands go to the program's real dispatch_command, and the opener plugin is loaded
    // alongside it.
    options.command_handler = dispatch_command;
    options.plugins = {shell::plugin_opener_new()};
    window_ = std::make_unique<ProgramWindow>(options);
    ASSERT_EQ(window_->error(), "");
  }
  // Resets in reverse order of creation, so the window goes before the servers, the bus mock and
  // the window manager it was built against.
  static void TearDownTestSuite() {
    window_.reset();
    file_manager_.reset();
    site_.reset();
    files_.reset();
    window_manager_.reset();
  }

  // Clearing Downloads makes name-collision and file-count checks exact. Reloading the page
  // empties window.toasts and window.errors, which the watchers rebuild on each load.
  void SetUp() override {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    ASSERT_TRUE(window_->load(site_->url("/page")));
  }

  // The folder the tests expect downloads to land in, under GLib's home directory.
  static fs::path downloads() { return fs::path(g_get_home_dir()) / "Downloads"; }

  // Maps each saved file's name to its contents.
  static std::map<std::string, std::string> saved_files() { return test::files_in(downloads()); }

  // Runs the body in the window's page and returns its answer as JSON.
  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  // Right-clicks the link and chooses the menu's first item, "Download File".
  static void download_by_menu(const std::string& link) {
    // The right-click opens the page's own context menu. The wait checks that it is visible and
    // that its first item reads "Download File" before the left click, because a click sent before
    // the menu shows would hit the page instead.
    ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), link, MouseButton::right).ok());
    ASSERT_TRUE(wait_until([&] {
      return page("const m = document.getElementById('olto-context-menu');"
                  "return !!m && m.style.display !== 'none' && m.firstChild.textContent;") == json("Download File");
    }));
    ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), "#olto-context-menu > div:first-child",
                              MouseButton::left)
                    .ok());
  }

  // Uses >= because window.toasts keeps every toast ever added, so the count only grows after the
  // toasts fade.
  static bool toasts_reach(std::size_t count) {
    return wait_until([&] { return page("return window.toasts.length;").get<std::size_t>() >= count; });
  }

  // Static members, so all tests and the static helpers share the same window and servers.
  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<DownloadServer> files_;
  static std::unique_ptr<test::TestHttpServer> site_;
  static std::unique_ptr<DbusMock> file_manager_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<test::WindowManager> DownloadCommand::window_manager_;
std::unique_ptr<DownloadServer> DownloadCommand::files_;
std::unique_ptr<test::TestHttpServer> DownloadCommand::site_;
std::unique_ptr<DbusMock> DownloadCommand::file_manager_;
std::unique_ptr<ProgramWindow> DownloadCommand::window_;

// With report.pdf already present, the download must pick a free name, report-1.pdf, and leave the
// old file's contents as they were.
TEST_F(DownloadCommand, AMenuDownloadIsSavedBesideAnExistingFileAndItsToastRevealsIt) {
  { std::ofstream(downloads() / "report.pdf") << "keep me"; }
  // The link asks the server for size=3000, which is the byte count checked below.
  download_by_menu("#file");
  // Two toasts are expected: the start notice and the success notice.
  ASSERT_TRUE(toasts_reach(2));
  EXPECT_EQ(page("return window.toasts;"),
            json({"Start downloading~", "Download successful, click to show in folder~"}));
  auto files = saved_files();
  EXPECT_EQ(files["report.pdf"], "keep me");
  EXPECT_EQ(files["report-1.pdf"].size(), 3000u);

  // A click on the finished toast shows the new file in the file manager.
  ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), ".olto-toast[style*=pointer]", MouseButton::left).ok());
  // Exactly one ShowItems call confirms that one click on the success toast produced one reveal.
  ASSERT_TRUE(wait_until([&] { return file_manager_->calls("ShowItems").size() == 1; }));
  gchar* printed = g_variant_print(file_manager_->calls("ShowItems")[0].get(), FALSE);
  EXPECT_NE(std::string(printed).find("file://" + (downloads() / "report-1.pdf").string()), std::string::npos)
      << printed;
  g_free(printed);
  // A clean console shows the whole path, from menu to reveal, raised no page errors.
  EXPECT_EQ(page("return window.errors;"), json::array());
}

// The echo route returns the request's headers as the file body, so the saved file shows exactly
// what the handler sent.
TEST_F(DownloadCommand, TheRequestCarriesTheWebviewsCookiesTheUserAgentAndAnOriginReferrer) {
  // The cookie is set from the page, so it exists only in the webview's cookie store; a download
  // that did not read that store would send no cookie.
  page("document.cookie = 'session=abc; path=/'; return true;");
  download_by_menu("#echo");
  ASSERT_TRUE(toasts_reach(2));
  // The echo route answers with the request's headers; with no dot in its name the file
  // is named like a picture.
  auto files = saved_files();
  // Exactly one saved file, so begin() below is the echo result.
  ASSERT_EQ(files.size(), 1u);
  // The last path segment "echo" has no dot, so the handler falls back to a generated "image-"
  // name.
  EXPECT_TRUE(files.begin()->first.starts_with("image-")) << files.begin()->first;
  auto headers = json::parse(files.begin()->second);
  EXPECT_EQ(headers.value("cookie", ""), "session=abc");
  EXPECT_EQ(headers.value("user-agent", ""), page("return navigator.userAgent;"));
  // The referer is the page's origin plus "/" and not the full /page address, because the target
  // is on another origin.
  EXPECT_EQ(headers.value("referer", ""), site_->origin() + "/");  // another origin: the page's origin only
}

// Invokes the command directly from the page, so malformed params reach the real decoder instead
// of the menu's well-formed ones.
TEST_F(DownloadCommand, ParamsThatDoNotDecodeAreRefusedBeforeAnyToast) {
  // A rejected invoke is turned into a string starting with "refused: ", so a success and a
  // refusal can be compared as plain JSON.
  auto invoke = [](const json& args) {
    return page("try { return await window.__OLTO_NATIVE__.core.invoke('download_file', " + args.dump() +
                "); } catch (e) { return 'refused: ' + e; }");
  };
  const std::string invalid = "refused: invalid args `params` for command `download_file`: ";
  struct Case {
    json args;
    std::string answer;
  };
  // From top to bottom: params missing entirely; an object lacking filename; a four-element array
  // where the struct takes five; and a bare string.
  const Case cases[] = {
      {json::object(), "refused: command download_file missing required key params"},
      {{{"params", {{"url", files_->url("/file/a.bin?size=1")}}}}, invalid + "missing field `filename`"},
      {{{"params", json::array({"u", "f", nullptr, nullptr})}},
       invalid + "invalid length 4, expected struct DownloadFileParams with 5 elements"},
      {{{"params", "u"}}, invalid + "invalid type: string \"u\", expected struct DownloadFileParams"},
  };
  // The failing args are streamed into the message so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(invoke(c.args), json(c.answer)) << c.args;
  // A short pause gives any download that wrongly started time to put up its toast before the
  // check for none.
  spin_for(0.3);
  EXPECT_EQ(page("return window.toasts;"), json::array());

  // Five elements with the optional three null: a download like any other.
  EXPECT_EQ(invoke({{"params", json::array({files_->url("/file/a.bin?size=10"), "a.bin", nullptr, nullptr, nullptr})}}),
            json(nullptr));
  // The array form with three nulls saves the 10 bytes the URL asks for.
  EXPECT_EQ(saved_files()["a.bin"].size(), 10u);
  // Two toasts, start and success, from this download alone: the four refused calls added none.
  EXPECT_EQ(page("return window.toasts.length;"), json(2));
}

// Opens a second window, "olto-3", from the same configs stored in the app state, starts a
// download there and destroys that window while the server is still holding the response.
TEST_F(DownloadCommand, ADownloadGoesOnWhenItsWindowCloses) {
  const shell::App app = window_->window().app();
  auto state = shell::app_state_try_get<MultiWindowState>(app);
  ASSERT_TRUE(state);
  auto extra = build_window_from_config(app, state->olto_config, state->shell_config, "olto-3");
  ASSERT_TRUE(extra) << extra.error();
  WebKitWebView* view = nullptr;
  // The script runs in the extra window's own webview, not in the fixture's page.
  ASSERT_TRUE(shell::webview_with_native(*extra, [&](WebKitWebView* native) { view = native; }).ok());
  // Waits until the extra window has fully loaded /page, so the invoke below has the page's bridge
  // to call.
  ASSERT_TRUE(wait_until([&] {
    auto ready = run_in_page(view, "return document.readyState === 'complete' && location.pathname;");
    return ready.ok() && *ready == json("/page");
  }));
  // The hold route keeps this response open until /release?key=closing is fetched.
  const std::string held = files_->url("/hold?key=closing&size=50000&send=1000");
  // Not awaited: the page only starts the download and returns at once.
  ASSERT_TRUE(run_in_page(view, "window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: " +
                                    json(held).dump() + ", filename: 'held.bin' } }); return true;")
                  .ok());
  // Waiting for the server log to show the request makes sure the download is in flight before its
  // window is destroyed.
  ASSERT_TRUE(wait_until([&] { return fetch(files_->url("/log")).find("/hold?key=closing") != std::string::npos; }));

  // The GTK window is destroyed directly rather than through a page command.
  gtk_widget_destroy(GTK_WIDGET(*shell::window_gtk_window(*extra)));
  // Release comes only after the app no longer knows olto-3, so the remaining bytes arrive after
  // the window is gone.
  ASSERT_TRUE(wait_until([&] { return !shell::app_get_webview_window(app, "olto-3"); }));
  fetch(files_->url("/release?key=closing"));
  // LastDownload is app-wide state that records where the last finished download was saved.
  auto last = shell::app_state_try_get<LastDownload>(app);
  ASSERT_TRUE(last);
  // Read under its mutex, since the download may be writing it while this loop polls.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(last->mutex);
    return last->path == downloads() / "held.bin";
  }));
  // The full 50000 bytes arrived even though the window that asked for them was closed first.
  EXPECT_EQ(saved_files()["held.bin"].size(), 50000u);
}

// A hundred downloads stall on a silent server; one more from a live server must still finish, and
// the stalled ones must still answer after release.
TEST_F(DownloadCommand, DownloadsWaitingOnASilentServerHoldBackNoOtherDownload) {
  // More downloads than any pool of threads the program keeps, each waiting for a server
  // that does not answer.
  constexpr int kStalled = 100;
  // All stalled requests share the key "silent", so a single release frees every one of them.
  const std::string stalled = files_->url("/stall?key=silent&size=100");
  // Each invoke is fired without waiting, and its result or error text is pushed to stalledAnswers
  // so it can be checked after release.
  page("window.stalledAnswers = [];"
       "for (let i = 0; i < " + std::to_string(kStalled) + "; i++) {"
       "  window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: " + json(stalled).dump() +
       ", filename: 'stalled.bin' } })"
       "    .then((v) => window.stalledAnswers.push(v), (e) => window.stalledAnswers.push(String(e)));"
       "}"
       "return true;");
  // A start toast for each of the 100 shows that every download started, even though no bytes have
  // come.
  ASSERT_TRUE(wait_until([&] { return page("return window.toasts.length;") == json(kStalled); }));

  // One more, from a server that answers: started, saved and answered all the same.
  EXPECT_EQ(page("return await window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: " +
                 json(files_->url("/file/later.bin?size=700")).dump() + ", filename: 'later.bin' } });"),
            json(nullptr));
  // later.bin is fully saved while all 100 stalled downloads are still waiting.
  EXPECT_EQ(saved_files()["later.bin"].size(), 700u);
  // 100 start toasts, plus later.bin's start and success toasts, gives kStalled + 2 = 102.
  ASSERT_TRUE(toasts_reach(kStalled + 2));

  // One fetch of the release route frees all hundred.
  fetch(files_->url("/release?key=silent"));
  // The longer limit of 120 allows for a hundred downloads finishing together.
  ASSERT_TRUE(wait_until([&] { return page("return window.stalledAnswers.length;") == json(kStalled); }, 120));
  // An empty list means every stalled invoke resolved with null; none was rejected.
  EXPECT_EQ(page("return window.stalledAnswers.filter((answer) => answer !== null);"), json::array());
  // All 100 asked for stalled.bin, so the free-name rule gives 100 distinct files, and later.bin
  // makes 101.
  EXPECT_EQ(saved_files().size(), static_cast<std::size_t>(kStalled + 1));
}

// The link's route answers 404, so the download fails without saving anything.
TEST_F(DownloadCommand, AFailedDownloadShowsTheFailedToastAndTheNotice) {
  download_by_menu("#missing");
  ASSERT_TRUE(toasts_reach(2));
  EXPECT_EQ(page("return window.toasts;"), json({"Start downloading~", "Download failed~"}));
  // Exactly one console error is expected, and its text below names the file and the HTTP status.
  ASSERT_TRUE(wait_until([&] { return page("return window.errors.length;") == json(1); }));
  EXPECT_EQ(page("return window.errors;"),
            json({"Failed to download file: gone.pdf Download failed with HTTP status 404 Not Found"}));
  // Pages may show notifications, so the notice goes to the desktop.
  auto notice = [&]() -> json {
    // handled lists the commands the program received; it is scanned from the newest entry so the
    // latest send_notification wins.
    const auto& handled = window_->handled();
    for (auto it = handled.rbegin(); it != handled.rend(); ++it) {
      if (it->command == "send_notification") return it->args["params"];
    }
    return nullptr;
  };
  // The notice is waited for because it may arrive after the failed toast.
  ASSERT_TRUE(wait_until([&] { return !notice().is_null(); }));
  EXPECT_EQ(json({notice()["title"], notice()["body"]}), json({"Download Error", "Download failed: gone.pdf"}));
  // A failed download leaves no partial file behind.
  EXPECT_TRUE(saved_files().empty());
}

}  // namespace
}  // namespace olto::test
