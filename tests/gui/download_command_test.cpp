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
#include <sstream>
#include <string>

#include "app/commands.h"
#include "shell/opener_plugin.h"
#include "support/dbus_mock.h"
#include "support/download_server.h"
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

class DownloadCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<testing::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    files_ = std::make_unique<DownloadServer>();
    site_ = std::make_unique<testing::TestHttpServer>("127.0.0.1");
    site_->add_page("/page", std::string("<!doctype html><title>page</title>") + kPageWatchers +
                                 "<style>a{display:block;width:160px;height:40px;margin:8px}</style>"
                                 "<a id=\"file\" href=\"" + files_->url("/file/report.pdf?size=3000") + "\">report</a>"
                                 "<a id=\"echo\" href=\"" + files_->url("/echo?download") + "\">echo</a>"
                                 "<a id=\"missing\" href=\"" + files_->url("/status/gone.pdf?code=404") + "\">gone</a>");
    file_manager_ = DbusMock::service("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1");
    ASSERT_TRUE(file_manager_);
    file_manager_->add_method("org.freedesktop.FileManager1", "ShowItems", "ass", "", "");
    ProgramWindowOptions options;
    options.configured_url = site_->url("/page");
    options.command_handler = dispatch_command;
    options.plugins = {shell::plugin_opener_new()};
    window_ = std::make_unique<ProgramWindow>(options);
    ASSERT_EQ(window_->error(), "");
  }
  static void TearDownTestSuite() {
    window_.reset();
    file_manager_.reset();
    site_.reset();
    files_.reset();
    window_manager_.reset();
  }

  void SetUp() override {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    ASSERT_TRUE(window_->load(site_->url("/page")));
  }

  static fs::path downloads() { return fs::path(g_get_home_dir()) / "Downloads"; }

  static std::map<std::string, std::string> saved_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(downloads())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      files[entry.path().filename().string()] = content.str();
    }
    return files;
  }

  static json page(const std::string& body) {
    auto result = run_in_page(window_->view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Right-clicks the link and chooses the menu's first item, "Download File".
  static void download_by_menu(const std::string& link) {
    ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), link, MouseButton::right).ok());
    ASSERT_TRUE(wait_until([&] {
      return page("const m = document.getElementById('olto-context-menu');"
                  "return !!m && m.style.display !== 'none' && m.firstChild.textContent;") == json("Download File");
    }, 10));
    ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), "#olto-context-menu > div:first-child",
                              MouseButton::left)
                    .ok());
  }

  static bool toasts_reach(std::size_t count) {
    return wait_until([&] { return page("return window.toasts.length;").get<std::size_t>() >= count; });
  }

  static std::unique_ptr<testing::WindowManager> window_manager_;
  static std::unique_ptr<DownloadServer> files_;
  static std::unique_ptr<testing::TestHttpServer> site_;
  static std::unique_ptr<DbusMock> file_manager_;
  static std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<testing::WindowManager> DownloadCommand::window_manager_;
std::unique_ptr<DownloadServer> DownloadCommand::files_;
std::unique_ptr<testing::TestHttpServer> DownloadCommand::site_;
std::unique_ptr<DbusMock> DownloadCommand::file_manager_;
std::unique_ptr<ProgramWindow> DownloadCommand::window_;

TEST_F(DownloadCommand, AMenuDownloadIsSavedBesideAnExistingFileAndItsToastRevealsIt) {
  { std::ofstream(downloads() / "report.pdf") << "keep me"; }
  download_by_menu("#file");
  ASSERT_TRUE(toasts_reach(2));
  EXPECT_EQ(page("return window.toasts;"),
            json({"Start downloading~", "Download successful, click to show in folder~"}));
  auto files = saved_files();
  EXPECT_EQ(files["report.pdf"], "keep me");
  EXPECT_EQ(files["report-1.pdf"].size(), 3000u);

  // A click on the finished toast shows the new file in the file manager.
  ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), ".olto-toast[style*=pointer]", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return file_manager_->calls("ShowItems").size() == 1; }, 10));
  gchar* printed = g_variant_print(file_manager_->calls("ShowItems")[0].get(), FALSE);
  EXPECT_NE(std::string(printed).find("file://" + (downloads() / "report-1.pdf").string()), std::string::npos)
      << printed;
  g_free(printed);
  EXPECT_EQ(page("return window.errors;"), json::array());
}

TEST_F(DownloadCommand, TheRequestCarriesTheWebviewsCookiesTheUserAgentAndAnOriginReferrer) {
  page("document.cookie = 'session=abc; path=/'; return true;");
  download_by_menu("#echo");
  ASSERT_TRUE(toasts_reach(2));
  // The echo route answers with the request's headers; with no dot in its name the file
  // is named like a picture.
  auto files = saved_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files.begin()->first.starts_with("image-")) << files.begin()->first;
  auto headers = json::parse(files.begin()->second);
  EXPECT_EQ(headers.value("cookie", ""), "session=abc");
  EXPECT_EQ(headers.value("user-agent", ""), page("return navigator.userAgent;"));
  EXPECT_EQ(headers.value("referer", ""), site_->origin() + "/");  // another origin: the page's origin only
}

TEST_F(DownloadCommand, AFailedDownloadShowsTheFailedToastAndTheNotice) {
  download_by_menu("#missing");
  ASSERT_TRUE(toasts_reach(2));
  EXPECT_EQ(page("return window.toasts;"), json({"Start downloading~", "Download failed~"}));
  ASSERT_TRUE(wait_until([&] { return page("return window.errors.length;") == json(2); }, 10));
  EXPECT_EQ(page("return window.errors;"),
            json({"Failed to download file: gone.pdf Download failed with HTTP status 404 Not Found",
                  "Download failed: gone.pdf"}));
  EXPECT_TRUE(saved_files().empty());
}

}  // namespace
}  // namespace olto::test
