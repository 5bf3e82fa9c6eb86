// Downloads in the program's own window: the engine's downloads saved by the window's
// download handler (free names, never over an existing file, toasts, the last download),
// blob: and data: links, and the context menu opened and used with real mouse clicks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/download/webview_download.h"
#include "app/download/last_download.h"
#include "app/window.h"
#include "shell/bridge/command.h"
#include "shell/webview.h"
#include "support/recording_opener.h"
#include "support/desktop_clipboard.h"
#include "support/download_server.h"
#include "support/folder_files.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/window_manager.h"
#include "util/download_steps.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A 1x1 PNG.
const char* kPixelPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Writes down every toast (its text and whether it offers a click) before it fades away,
// the page's console errors and notifications, and whether the page's own context-menu
// handler saw a right click.
const char* kPageWatchers = R"(<script>
window.toasts = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.classList && node.classList.contains('olto-toast')) {
        window.toasts.push({ text: node.textContent, pointer: node.style.cursor === 'pointer' });
      }
    }
  }
}).observe(document.documentElement, { childList: true, subtree: true });
window.errors = [];
const originalError = console.error;
console.error = (...args) => { window.errors.push(args.map(String).join(' ')); originalError(...args); };
window.pageMenus = 0;
document.addEventListener('DOMContentLoaded', () => {
  document.body.addEventListener('contextmenu', () => window.pageMenus++);
});
</script>)";

std::string page_html(const std::string& body) {
  return std::string("<!doctype html><title>downloads</title>") + kPageWatchers +
         "<style>body{margin:0} .box{display:block;width:120px;height:40px;margin:8px}</style>" + body;
}

const char* kMenuPage = R"html(
<img id="pic" class="box" src="/pic.png" alt="pic">
<a id="doc" class="box" href="/files/report.pdf">report</a>
<a id="page" class="box" href="/about">about</a>
<a id="wrapped" class="box" href="/files/other.pdf"><img id="inner" class="box" src="/inner.png" alt="inner"></a>
<div id="bg" class="box" style="background-image: url('/bg.png')"><span id="bg-child">bg</span></div>
<img id="data-pic" class="box" src="data:image/png;base64,)html";


class WebviewDownloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The handler's toasts follow the environment's language.
    g_setenv("LANG", "en_US.UTF-8", TRUE);
    opened_record_ = olto::test::install_recording_opener({"http"});
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    app_site_ = std::make_unique<test::TestHttpServer>("127.0.0.1");
    other_site_ = std::make_unique<test::TestHttpServer>("127.0.0.2");
    std::string menu_page = page_html(std::string(kMenuPage) + kPixelPngBase64 + "\" alt=\"data\">");
    app_site_->add_page("/home", page_html("<p>home</p>"));
    app_site_->add_page("/menu", menu_page);
    other_site_->add_page("/menu", menu_page);
    for (auto* site : {app_site_.get(), other_site_.get()}) {
      site->add_response("/report", test::HttpResponse{200, "application/octet-stream", "payload",
                                                          {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
      site->add_response("/files/report.pdf", test::HttpResponse{200, "application/octet-stream", "pdf bytes", {}});
    }
    app_site_->add_response("/hidden", test::HttpResponse{200, "application/octet-stream", "profile",
                                                          {{"Content-Disposition", "attachment; filename=\" .profile.\""}}});
    ProgramWindowOptions options;
    options.configured_url = app_site_->url("/home");
    options.command_handler = [](const shell::App&, shell::Invocation& invocation) {
      if (invocation.command == "download_file" && !download_answer_.empty()) {
        shell::command_reject(invocation, download_answer_);
      } else {
        shell::command_resolve(invocation, nullptr);
      }
      return true;
    };
    window_ = std::make_unique<ProgramWindow>(options);
    ASSERT_EQ(window_->error(), "");
  }
  static void TearDownTestSuite() {
    window_.reset();
    app_site_.reset();
    other_site_.reset();
    window_manager_.reset();
  }

  void SetUp() override {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    download_answer_.clear();
    if (auto last = shell::app_state_try_get<LastDownload>(window_->window().app())) {
      std::lock_guard lock(last->mutex);
      last->path.reset();
    }
    ASSERT_TRUE(window_->load(app_site_->url("/home")));
    window_->clear();
  }

  static fs::path downloads() { return fs::path(g_get_home_dir()) / "Downloads"; }

  static std::map<std::string, std::string> saved_files() { return test::files_in(downloads()); }

  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  static json toasts() { return page("return window.toasts;"); }

  static bool toast_count_reaches(std::size_t count) {
    return wait_until([&] { return toasts().size() >= count; });
  }

  static std::optional<fs::path> last_download() {
    auto last = shell::app_state_try_get<LastDownload>(window_->window().app());
    if (!last) return std::nullopt;
    std::lock_guard lock(last->mutex);
    return last->path;
  }

  static Status right_click(const std::string& selector) {
    return click_element(window_->toplevel(), window_->view(), selector, MouseButton::right);
  }
  static Status left_click(const std::string& selector) {
    return click_element(window_->toplevel(), window_->view(), selector, MouseButton::left);
  }

  // Right-clicks `selector` and then clicks the menu's item number `item` (from 1).
  static void choose_from_menu(const std::string& selector, int item) {
    ASSERT_TRUE(right_click(selector).ok()) << selector;
    ASSERT_TRUE(wait_until([&] { return !menu_items().is_null(); })) << selector;
    ASSERT_TRUE(left_click("#olto-context-menu > div:nth-child(" + std::to_string(item) + ")").ok()) << selector;
  }

  // The texts of the open custom menu, or null when none is shown.
  static json menu_items() {
    return page("const menu = document.getElementById('olto-context-menu');"
                "if (!menu || menu.style.display === 'none') return null;"
                "return [...menu.children].map((item) => item.textContent);");
  }

  static std::string download_answer_;
  static fs::path opened_record_;
  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> app_site_;
  static std::unique_ptr<test::TestHttpServer> other_site_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::string WebviewDownloads::download_answer_;
fs::path WebviewDownloads::opened_record_;
std::unique_ptr<test::WindowManager> WebviewDownloads::window_manager_;
std::unique_ptr<test::TestHttpServer> WebviewDownloads::app_site_;
std::unique_ptr<test::TestHttpServer> WebviewDownloads::other_site_;
std::unique_ptr<ProgramWindow> WebviewDownloads::window_;

const json kRevealToast = {{"text", "Download successful, click to show in folder~"}, {"pointer", true}};

TEST_F(WebviewDownloads, EngineDownloadsTakeTheNextFreeNameAndNeverReplaceAFile) {
  { std::ofstream(downloads() / "report.bin") << "keep me"; }
  // A response the engine cannot show becomes its download; the page stays.
  ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url("/report")).ok());
  ASSERT_TRUE(toast_count_reaches(1));
  ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url("/report")).ok());
  ASSERT_TRUE(toast_count_reaches(2));

  EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{
                               {"report.bin", "keep me"}, {"report-1.bin", "payload"}, {"report-2.bin", "payload"}}));
  EXPECT_EQ(toasts(), json({kRevealToast, kRevealToast}));
  EXPECT_EQ(last_download(), downloads() / "report-2.bin");
  EXPECT_EQ(page("return location.pathname;"), json("/home"));
}

// The engine writes a download into "<name>.wkdownload" and keeps what it finds there as
// "<name>.wkdownload~", deleting both when the download ends early: a name is free only with
// both of those. A server's name never hides the file either.
TEST_F(WebviewDownloads, EngineDownloadsLeaveAnotherDownloadsPartialFileAlone) {
  struct Case {
    const char* path;
    std::map<std::string, std::string> before;
    const char* saved_as;
    const char* saved;
  };
  const Case cases[] = {
      {"/report", {{"report.bin.wkdownload", "another program's unfinished download"}}, "report-1.bin", "payload"},
      {"/report", {{"report.bin.wkdownload~", "kept aside by the engine"}}, "report-1.bin", "payload"},
      {"/report", {{"report.bin", "keep me"}, {"report-1.bin.wkdownload", "part"}}, "report-2.bin", "payload"},
      {"/hidden", {}, "profile", "profile"},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    for (const auto& [name, text] : c.before) std::ofstream(downloads() / name) << text;
    ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url(c.path)).ok());
    ASSERT_TRUE(toast_count_reaches(++shown)) << c.saved_as;
    auto expected = c.before;
    expected[c.saved_as] = c.saved;
    EXPECT_EQ(saved_files(), expected) << c.saved_as;  // byte for byte, and nothing beside
    EXPECT_EQ(last_download(), downloads() / c.saved_as);
    EXPECT_EQ(toasts()[shown - 1], kRevealToast) << c.saved_as;
  }
}

TEST_F(WebviewDownloads, AnEngineDownloadThatBreaksOffLeavesNoFileAndSaysSo) {
  DownloadServer server;
  ASSERT_TRUE(shell::webview_load_url(window_->window(), server.url("/drop?size=200000&send=1000")).ok());
  ASSERT_TRUE(toast_count_reaches(1));
  EXPECT_EQ(toasts(), json({{{"text", "Download failed~"}, {"pointer", false}}}));
  EXPECT_TRUE(saved_files().empty());  // neither the file held for it nor a partial one
  EXPECT_EQ(last_download(), std::nullopt);
}

// The engine makes its partial file beside its destination before it tells of them, and moves
// the whole body over the destination as soon as it is done: here while the program looks at
// the engine's files, between its two looks, as a loaded machine may have it. The body is
// saved all the same.
TEST_F(WebviewDownloads, ABodyMovedWhileTheProgramLooksAtTheEnginesFilesIsSaved) {
  static DownloadServer* server;
  static bool moved;
  DownloadServer held;
  server = &held;
  moved = false;
  set_download_step_hook([](const char* step) {
    if (moved || std::string_view(step) != "engine file looked at") return;
    // The rest of the body comes now, and the engine's network process moves it over the
    // destination; this, the main thread, waits for that.
    fetch(server->url("/release?key=looked"));
    for (int wait = 0; !moved && wait < 6000; ++wait) {
      auto files = saved_files();
      auto writing = [](const auto& file) { return file.first.ends_with(".wkdownload"); };
      auto whole = [](const auto& file) { return file.second.size() == 50000; };
      moved = std::none_of(files.begin(), files.end(), writing) && std::any_of(files.begin(), files.end(), whole);
      if (!moved) g_usleep(10000);
    }
  });
  const std::string address = held.url("/hold?key=looked&size=50000&send=1000");
  g_object_unref(webkit_web_view_download_uri(window_->view(), address.c_str()));
  bool shown = toast_count_reaches(1);
  set_download_step_hook(nullptr);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(moved);
  EXPECT_EQ(toasts(), json({kRevealToast}));
  auto files = saved_files();
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files["hold"].size(), 50000u);
}

// The engine asks for a destination before it looks at the status: the name held for the
// download must go again when the answer turns out to be an error.
TEST_F(WebviewDownloads, AnErrorAnswerLeavesNothingInTheFolder) {
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* disposition;
  };
  const Case cases[] = {
      {"/error/404-named", 404, "not here", "attachment; filename=\"nf.bin\""},
      {"/error/500-named", 500, "broken", "attachment; filename=\"nf.bin\""},
      {"/error/404-named-empty", 404, "", "attachment; filename=\"nf.bin\""},
      {"/error/500-unnamed", 500, "broken", "attachment"},
      {"/error/404-unnamed-empty", 404, "", "attachment"},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    app_site_->add_response(c.path, test::HttpResponse{c.status, "application/octet-stream", c.body,
                                                       {{"Content-Disposition", c.disposition}}});
    ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url(c.path)).ok());
    ASSERT_TRUE(toast_count_reaches(++shown)) << c.path;
    EXPECT_EQ(toasts()[shown - 1], json({{"text", "Download failed~"}, {"pointer", false}})) << c.path;
    EXPECT_TRUE(saved_files().empty()) << c.path;
  }
}

// Cancelled as soon as the handler has given the engine its destination, before the engine
// has made anything of its own there: the name held for it goes too.
TEST_F(WebviewDownloads, ADownloadCancelledBeforeItsFirstByteLeavesNothing) {
  DownloadServer server;
  WebKitDownload* download =
      webkit_web_view_download_uri(window_->view(), server.url("/hold?size=5000&send=1000&key=never").c_str());
  auto cancel = +[](WebKitDownload* started, GParamSpec*, gpointer) { webkit_download_cancel(started); };
  g_signal_connect(download, "notify::destination", G_CALLBACK(cancel), nullptr);
  g_object_unref(download);
  ASSERT_TRUE(toast_count_reaches(1));
  EXPECT_EQ(toasts(), json({{{"text", "Download failed~"}, {"pointer", false}}}));
  EXPECT_TRUE(saved_files().empty());
}

TEST_F(WebviewDownloads, BlobAndDataLinksAreSavedThroughTheEngine) {
  struct Case {
    const char* make_link;  // page script that returns a link to click
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"const link = document.createElement('a');"
       "link.href = URL.createObjectURL(new Blob(['blob body'], { type: 'application/octet-stream' }));"
       "link.download = 'notes.txt'; return link;",
       "notes.txt", "blob body"},
      {"const link = document.createElement('a');"
       "link.href = 'data:application/octet-stream,data%20body'; link.download = 'data.bin'; return link;",
       "data.bin", "data body"},
      {"const link = document.createElement('a');"
       "link.href = URL.createObjectURL(new Blob(['#!/bin/sh'], { type: 'application/octet-stream' }));"
       "link.download = ' ..bash_profile '; return link;",
       "bash_profile", "#!/bin/sh"},  // a page's name never hides the file
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    page(std::string("const link = (() => {") + c.make_link + "})(); document.body.appendChild(link); link.click();");
    ASSERT_TRUE(toast_count_reaches(++shown)) << c.file;
    EXPECT_EQ(saved_files()[c.file], c.content) << c.file;
    EXPECT_EQ(last_download(), downloads() / c.file);
  }
  EXPECT_EQ(toasts(), json({kRevealToast, kRevealToast, kRevealToast}));
  EXPECT_TRUE(window_->handled().empty());  // the engine's road, not the command
}

// The engine reports a body that came short of its announced length as finished when the
// server closes the connection as though the answer were whole; it is a failure all the same.
TEST_F(WebviewDownloads, ABodyShortOfItsAnnouncedLengthIsAFailedDownload) {
  DownloadServer server;
  const char* paths[] = {"/short?size=200000&send=100000", "/drop?size=200000&send=100000"};
  std::size_t shown = 0;
  for (const char* path : paths) {
    ASSERT_TRUE(shell::webview_load_url(window_->window(), server.url(path)).ok());
    ASSERT_TRUE(toast_count_reaches(++shown)) << path;
    EXPECT_EQ(toasts()[shown - 1], json({{"text", "Download failed~"}, {"pointer", false}})) << path;
    EXPECT_TRUE(saved_files().empty()) << path;
  }
  EXPECT_EQ(last_download(), std::nullopt);
}

// The engine only ever knows a name of the program's own, and the body goes over the name
// held for it only while that is still the empty file made for it. A file of the user's
// saved at that name mid-download stays, and the download takes the next free name. When
// the download folder is moved away mid-download and something else stands in its place,
// holding the user's own file of that name, the engine fails and removes what lies at its
// destination: the user's file stays, and the moved folder is left with nothing of the
// download's.
TEST_F(WebviewDownloads, AUsersFileAtTheDownloadsNameIsKept) {
  DownloadServer server;
  const fs::path moved = downloads().string() + "-moved";
  const fs::path elsewhere = downloads().string() + "-elsewhere";
  const std::string theirs = "the user's own file, not to be lost";
  struct Case {
    const char* what;
    std::function<void()> replace;
    fs::path holding_theirs;
    bool saved;  // as "hold-1" beside the user's file
  };
  const Case cases[] = {
      {"saved over the name",
       [&] {
         fs::remove(downloads() / "hold");
         std::ofstream(downloads() / "hold") << theirs;
       },
       downloads(), true},
      {"the folder moved and made anew",
       [&] {
         fs::rename(downloads(), moved);
         fs::create_directory(downloads());
         std::ofstream(downloads() / "hold") << theirs;
       },
       downloads(), false},
      {"the folder moved, a link to another in its place",
       [&] {
         fs::rename(downloads(), moved);
         fs::create_directory(elsewhere);
         std::ofstream(elsewhere / "hold") << theirs;
         fs::create_directory_symlink(elsewhere, downloads());
       },
       elsewhere, false},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    for (const fs::path& folder : {downloads(), moved, elsewhere}) fs::remove_all(folder);
    fs::create_directories(downloads());
    const std::string key = std::string("theirs-") + std::to_string(shown);
    ASSERT_TRUE(
        shell::webview_load_url(window_->window(), server.url("/hold?key=" + key + "&size=300000&send=100000")).ok());
    // The body so far in the engine's partial file.
    ASSERT_TRUE(wait_until([&] {
      for (const auto& [name, content] : saved_files()) {
        if (name.ends_with(".wkdownload") && content.size() == 100000) return true;
      }
      return false;
    })) << c.what;
    c.replace();
    fetch(server.url("/release?key=" + key));

    ASSERT_TRUE(toast_count_reaches(++shown)) << c.what;
    auto files = test::files_in(c.holding_theirs);
    EXPECT_TRUE(files["hold"] == theirs) << c.what << ": " << files["hold"].size() << " bytes";
    if (c.saved) {
      EXPECT_EQ(toasts()[shown - 1], kRevealToast) << c.what;
      EXPECT_EQ(files.size(), 2u) << c.what;
      EXPECT_EQ(files["hold-1"].size(), 300000u) << c.what;
      EXPECT_EQ(last_download(), downloads() / "hold-1");
    } else {
      EXPECT_EQ(toasts()[shown - 1], json({{"text", "Download failed~"}, {"pointer", false}})) << c.what;
      EXPECT_EQ(files.size(), 1u) << c.what;
      EXPECT_TRUE(test::files_in(moved).empty()) << c.what;
    }
  }
  fs::remove(downloads());
  fs::remove_all(moved);
  fs::remove_all(elsewhere);
}

// A name too long for the file system with a "-N" and the files beside it loses the end of
// its stem, between two characters, and keeps its extension.
TEST_F(WebviewDownloads, ALongNameIsShortenedToFit) {
  auto times = [](const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string long_name = times("a", 250) + ".bin";
  const std::string disposition = "attachment; filename=\"" + long_name + "\"";
  app_site_->add_response("/long", test::HttpResponse{200, "application/octet-stream", "payload",
                                                      {{"Content-Disposition", disposition}}});
  struct Case {
    std::function<void()> start;
    std::string saved_as;
    std::string content;
  };
  auto load_long = [&] { ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url("/long")).ok()); };
  const Case cases[] = {
      {load_long, times("a", 216) + ".bin", "payload"},
      {load_long, times("a", 216) + "-1.bin", "payload"},  // the next free name fits too
      {[&] {
         page("const link = document.createElement('a');"
              "link.href = URL.createObjectURL(new Blob(['accents'], { type: 'application/octet-stream' }));"
              "link.download = '\\u00e9'.repeat(127); document.body.appendChild(link); link.click();");
       },
       times("\u00e9", 110), "accents"},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    c.start();
    ASSERT_TRUE(toast_count_reaches(++shown)) << c.saved_as.size();
    EXPECT_EQ(toasts()[shown - 1], kRevealToast) << c.saved_as.size();
    EXPECT_EQ(saved_files()[c.saved_as], c.content) << c.saved_as.size();
    EXPECT_EQ(last_download(), downloads() / c.saved_as);
  }
  EXPECT_EQ(saved_files().size(), 3u);
}

TEST_F(WebviewDownloads, TheHandlerNamesFilesFromTheAddressAndTellsTheirEnd) {
  const shell::App app = window_->window().app();
  PendingDownloads pending;
  auto request = [&](const std::string& url, const std::string& proposed) {
    shell::DownloadEvent event = shell::DownloadRequested{url, proposed};
    EXPECT_TRUE(handle_webview_download(app, pending, window_->window(), event)) << url;
    return std::get<shell::DownloadRequested>(event);
  };
  struct Case {
    const char* url;
    const char* proposed;
    const char* name;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/files/my%20report.pdf", "", "my%20report.pdf"},  // escapes kept
      {"blob:http://127.0.0.1:9/5b1a", "", "download"},
      {"data:text/plain,hello", "", "download-1"},
      {"http://127.0.0.1:9/dir/", "", "download-2"},
      {"http://127.0.0.1:9/x", "/somewhere/else/../../chosen.txt", "chosen.txt"},  // only the name counts
  };
  std::map<std::string, fs::path> destinations;
  for (const auto& c : cases) {
    auto decided = request(c.url, c.proposed);
    // The engine is given a name of the program's own beside the one held for the download.
    const std::string given = decided.destination.filename().string();
    EXPECT_EQ(decided.destination.parent_path(), downloads()) << c.url;
    EXPECT_TRUE(given.starts_with(std::string(c.name) + ".") && given.ends_with(".part")) << given;
    EXPECT_FALSE(fs::exists(decided.destination)) << c.url;  // the engine makes it
    EXPECT_TRUE(fs::is_regular_file(downloads() / c.name)) << c.url;  // held for this download alone
    destinations[c.url] = decided.destination;
  }
  EXPECT_EQ(pending.destinations.size(), 5u);

  // The end names the file the request chose; without a record, the path the engine gives.
  auto finish = [&](const std::string& url, std::optional<fs::path> path, bool success) {
    shell::DownloadEvent event = shell::DownloadFinished{url, std::move(path), success};
    handle_webview_download(app, pending, window_->window(), event);
  };
  std::ofstream(destinations["blob:http://127.0.0.1:9/5b1a"]) << "blob body";  // as the engine writes it
  finish("blob:http://127.0.0.1:9/5b1a", std::nullopt, true);
  EXPECT_EQ(last_download(), downloads() / "download");
  finish("data:text/plain,hello", std::nullopt, false);
  finish("http://127.0.0.1:9/unknown", std::nullopt, true);  // no record, no path
  ASSERT_TRUE(toast_count_reaches(3));
  EXPECT_EQ(toasts(), json({kRevealToast,
                            {{"text", "Download failed~"}, {"pointer", false}},
                            {{"text", "Download successful, saved to download directory~"}, {"pointer", false}}}));
  EXPECT_EQ(last_download(), downloads() / "download");  // a download without a path changes nothing
  EXPECT_EQ(saved_files()["download"], "blob body");
  EXPECT_EQ(pending.destinations.size(), 3u);
}

TEST_F(WebviewDownloads, ADownloadThatOutlivesItsWindowIsToldInTheMainWindow) {
  const shell::App app = window_->window().app();
  auto state = shell::app_state_try_get<MultiWindowState>(app);
  ASSERT_TRUE(state);
  auto extra = build_window_from_config(app, state->olto_config, state->shell_config, "olto-7");
  ASSERT_TRUE(extra) << extra.error();
  PendingDownloads pending;
  const std::string url = "blob:http://127.0.0.1:9/late";
  shell::DownloadEvent requested = shell::DownloadRequested{url, "late.txt"};
  ASSERT_TRUE(handle_webview_download(app, pending, *extra, requested));
  std::ofstream(std::get<shell::DownloadRequested>(requested).destination) << "late";  // the engine's file

  gtk_widget_destroy(GTK_WIDGET(*shell::window_gtk_window(*extra)));
  ASSERT_TRUE(wait_until([&] { return !shell::app_get_webview_window(app, "olto-7"); }));
  shell::DownloadEvent finished = shell::DownloadFinished{url, std::nullopt, true};
  handle_webview_download(app, pending, *extra, finished);
  ASSERT_TRUE(toast_count_reaches(1));
  EXPECT_EQ(toasts(), json({kRevealToast}));
  EXPECT_EQ(last_download(), downloads() / "late.txt");
}

TEST_F(WebviewDownloads, AFolderThatCannotBeMadeRefusesTheDownloadWithBothToasts) {
  fs::path settings = fs::path(g_get_user_config_dir()) / "user-dirs.dirs";
  std::ifstream kept_in(settings);
  std::string kept((std::istreambuf_iterator<char>(kept_in)), {});
  { std::ofstream(fs::path(g_get_home_dir()) / "plain-file") << "not a folder"; }
  { std::ofstream(settings) << "XDG_DOWNLOAD_DIR=\"$HOME/plain-file/Downloads\"\n"; }

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell::webview_load_url(window_->window(), app_site_->url("/report")).ok());
  bool told = toast_count_reaches(2);
  std::string printed = ::testing::internal::GetCapturedStderr();
  { std::ofstream(settings) << kept; }
  ASSERT_TRUE(told);
  EXPECT_EQ(toasts(), json({{{"text", "Cannot save to the download directory~"}, {"pointer", false}},
                            {{"text", "Download failed~"}, {"pointer", false}}}));
  EXPECT_NE(printed.find("[Olto] Failed to resolve download dir: Cannot create download directory " +
                         (fs::path(g_get_home_dir()) / "plain-file/Downloads").string() + ": "),
            std::string::npos)
      << printed;
  EXPECT_TRUE(saved_files().empty());
}

TEST_F(WebviewDownloads, TheContextMenuOffersItemsForMediaAndLinksOnly) {
  ASSERT_TRUE(window_->load(app_site_->url("/menu")));
  const json media = {"Download Image", "Copy Address", "Open in Browser"};
  struct Case {
    const char* selector;
    json items;
  };
  const Case cases[] = {
      {"#pic", media},
      {"#inner", media},  // an image inside a link is an image
      {"#bg-child", media},  // inside an element with an inline background image
      {"#doc", {"Download File", "Copy Address", "Open in Browser"}},
      {"#page", {"Copy Address", "Open in Browser"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(right_click(c.selector).ok()) << c.selector;
    ASSERT_TRUE(wait_until([&] { return !menu_items().is_null(); })) << c.selector;
    EXPECT_EQ(menu_items(), c.items) << c.selector;
    ASSERT_TRUE(run_in_page(window_->view(),
                            "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;")
                    .ok());
    EXPECT_TRUE(menu_items().is_null()) << c.selector;
  }
  // The page's own handlers below the document never saw these right clicks.
  EXPECT_EQ(page("return window.pageMenus;"), json(0));
}

TEST_F(WebviewDownloads, TheMenuCopiesAnAddressOrOpensItInTheBrowser) {
  ASSERT_TRUE(window_->load(app_site_->url("/menu")));
  set_clipboard_text("before");
  choose_from_menu("#pic", 2);
  ASSERT_TRUE(wait_until([&] { return clipboard_text() != "before"; }));
  EXPECT_EQ(clipboard_text(), app_site_->url("/pic.png"));

  choose_from_menu("#page", 2);
  // The opener writes its line some time after it has made the file.
  auto recorded = [&] {
    std::ifstream record(opened_record_);
    return std::string((std::istreambuf_iterator<char>(record)), {});
  };
  ASSERT_TRUE(wait_until([&] { return recorded().ends_with("\n"); }));
  EXPECT_EQ(recorded(), app_site_->url("/about") + "\n");
  EXPECT_EQ(page("return location.pathname;"), json("/menu"));  // the page stays
  EXPECT_TRUE(window_->handled().empty());
}

// Loopback pages are secure contexts; a page that is not one (plain http on another host)
// sees no navigator.clipboard, as here.
TEST_F(WebviewDownloads, TheMenuCopiesAnAddressOnAPageWithoutTheAsynchronousClipboard) {
  ASSERT_TRUE(window_->load(app_site_->url("/menu")));
  ASSERT_EQ(page("Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });"
                 "return navigator.clipboard === undefined;"),
            json(true));
  set_clipboard_text("before");
  choose_from_menu("#page", 1);
  ASSERT_TRUE(wait_until([&] { return clipboard_text() != "before"; }));
  EXPECT_EQ(clipboard_text(), app_site_->url("/about"));
  EXPECT_TRUE(menu_items().is_null());
  EXPECT_EQ(page("return document.querySelectorAll('textarea').length;"), json(0));
}

TEST_F(WebviewDownloads, TheMenusDownloadItemSendsTheCommandAndAFailureIsNoticed) {
  ASSERT_TRUE(window_->load(app_site_->url("/menu")));
  download_answer_ = "Download failed with HTTP status 404 Not Found";
  choose_from_menu("#doc", 1);
  ASSERT_TRUE(wait_until([&] { return !window_->handled().empty(); }));
  EXPECT_TRUE(menu_items().is_null());

  json expected_params = page(
      "return { url: location.origin + '/files/report.pdf', filename: 'report.pdf', language: navigator.language,"
      " user_agent: navigator.userAgent, page_url: location.href };");
  EXPECT_EQ(window_->handled()[0], (HandledCommand{"download_file", {{"params", expected_params}}}));
  // The page may show notifications (the program's own Notification grants them), so the
  // notice becomes a desktop notification.
  ASSERT_TRUE(wait_until([&] { return window_->handled().size() >= 2; }));
  EXPECT_EQ(window_->handled()[1].command, "send_notification");
  const json notice = window_->handled()[1].args["params"];
  EXPECT_EQ(json({notice["title"], notice["body"]}), json({"Download Error", "Download failed: report.pdf"}));
  ASSERT_TRUE(wait_until([&] { return page("return window.errors.length;") == json(1); }));
  EXPECT_EQ(page("return window.errors;"),
            json({"Failed to download file: report.pdf Download failed with HTTP status 404 Not Found"}));

  // Without the permission it goes to the console.
  page("Notification.permission = 'denied'; return true;");
  window_->clear();
  choose_from_menu("#doc", 1);
  ASSERT_TRUE(wait_until([&] { return page("return window.errors.length;") == json(3); }));
  EXPECT_EQ(page("return window.errors.slice(1);"),
            json({"Failed to download file: report.pdf Download failed with HTTP status 404 Not Found",
                  "Download failed: report.pdf"}));
  for (const auto& handled : window_->handled()) EXPECT_NE(handled.command, "send_notification");
  EXPECT_TRUE(saved_files().empty());
}

TEST_F(WebviewDownloads, AMenuDownloadOfADataImageIsSavedByTheEngine) {
  ASSERT_TRUE(window_->load(app_site_->url("/menu")));
  choose_from_menu("#data-pic", 1);
  ASSERT_TRUE(toast_count_reaches(1));
  EXPECT_EQ(toasts(), json({kRevealToast}));
  auto files = saved_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string& name = files.begin()->first;
  EXPECT_TRUE(name.starts_with("image-") && name.ends_with(".png")) << name;
  EXPECT_TRUE(files.begin()->second.starts_with("\x89PNG"));
  EXPECT_TRUE(window_->handled().empty());
}

TEST_F(WebviewDownloads, APageThatMayNotSendTheCommandLeavesTheDownloadToTheEngine) {
  ASSERT_TRUE(window_->load(other_site_->url("/menu")));
  choose_from_menu("#doc", 1);
  ASSERT_TRUE(toast_count_reaches(1));
  EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"report.pdf", "pdf bytes"}}));
  EXPECT_TRUE(window_->handled().empty());  // refused before the program saw it
  EXPECT_EQ(page("return window.errors;"), json::array());
}

}  // namespace
}  // namespace olto::test
