// The page side of downloads in a real webview: which addresses count as downloads, the
// file names taken from addresses, the language test, and the toast function.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Writes down every toast the page shows (its text and whether it offers a click), before
// it fades away.
const char* kToastWatcher = R"(<script>
window.toasts = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.classList && node.classList.contains('olto-toast')) {
        window.toasts.push({ html: node.innerHTML, pointer: node.style.cursor === 'pointer' });
      }
    }
  }
}).observe(document.documentElement, { childList: true, subtree: true });
</script>)";

// Runs the page-side download helpers in a bare ScriptWindow with no window manager; gtk_init is
// given no arguments, and one page on a loopback server is loaded once for the suite.
class DownloadPageHelpers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<PageServer>("127.0.0.1");
    server_->add("/page", std::string("<!doctype html><title>page</title>") + kToastWatcher + "<p>page</p>");
    // The window is built from a config naming the page as a "web" address, together with the
    // names "native_handle", "toast" and "event".
    window_ = std::make_unique<ScriptWindow>(ScriptWindowOptions{
        {{"url", server_->url("/page")}, {"url_type", "web"}}, "olto", true, {"native_handle", "toast", "event"}});
    gtk_widget_show_all(window_->window());
    ASSERT_TRUE(window_->load(server_->url("/page")));
  }
  static void TearDownTestSuite() {
    window_.reset();
    server_.reset();
  }

  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  static std::unique_ptr<PageServer> server_;
  static std::unique_ptr<ScriptWindow> window_;
};

std::unique_ptr<PageServer> DownloadPageHelpers::server_;
std::unique_ptr<ScriptWindow> DownloadPageHelpers::window_;

// The cases show that extension matching ignores case, that a media extension wins over a download
// query hint, that only the last segment's dot counts, and that the path rule needs "/download/"
// with both slashes, so "/downloads/" misses.
TEST_F(DownloadPageHelpers, TheDownloadTestTellsFilesFromPagesAndMedia) {
  struct Case {
    const char* url;
    bool download;
  };
  const Case cases[] = {
      {"https://example.com/docs/report.pdf", true},
      {"https://example.com/docs/REPORT.PDF", true},
      {"https://example.com/pkg/tool.tar.gz", true},
      {"https://example.com/photo.png?download", false},  // media wins over the query hint
      {"https://example.com/clip.mp4?attachment=1", false},
      {"https://example.com/get?attachment", true},
      {"https://example.com/get?download=", true},
      {"https://example.com/release.notes/page", false},  // a dot in an earlier segment
      {"https://example.com/files/download/latest", true},
      {"https://example.com/downloads/latest", false},
      {"https://example.com/data.json", false},
      {"https://example.com/index.html", false},
      {"/relative/report.pdf", false},
      {"not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page("return isDownloadableFile(" + json(c.url).dump() + ");"), json(c.download)) << c.url;
  }
  // Fixes the list sizes (61 and 25) and the path pattern, so a change to either list shows up
  // here.
  EXPECT_EQ(page("return [ALL_DOWNLOADABLE_EXTENSIONS.length, PREVIEWABLE_MEDIA_EXTENSIONS.length,"
                 " DOWNLOAD_PATH_PATTERNS];"),
            json::parse(R"([61, 25, ["/download/"]])"));
}

TEST_F(DownloadPageHelpers, FileNamesComeFromTheLastSegmentDecodedWhenSafe) {
  struct Case {
    const char* url;
    const char* name;  // exact name, or the extension of a generated image name
    bool generated;
  };
  // Escapes that would decode to "/" or "?" are kept encoded, as is a broken escape, while valid
  // UTF-8 is decoded. Addresses with no usable name get a generated image name whose extension
  // comes from the path or the data MIME type, with jpeg written as jpg.
  const Case cases[] = {
      {"https://example.com/files/My%20File.pdf", "My File.pdf", false},
      {"https://example.com/files/a%2Fb.pdf", "a%2Fb.pdf", false},
      {"https://example.com/files/what%3F.pdf", "what%3F.pdf", false},
      {"https://example.com/files/bad%E0%A4%A.pdf", "bad%E0%A4%A.pdf", false},
      {"https://example.com/files/%E6%8A%A5%E5%91%8A.docx", "报告.docx", false},
      {"https://example.com/img?id=3", "png", true},
      {"https://example.com/thumb/jpeg?id=3", "jpg", true},
      {"https://example.com/render/webp", "webp", true},
      {"data:image/svg+xml;utf8,<svg/>", "svg", true},
      {"data:image/jpeg;base64,AAAA", "jpg", true},
      {"not an address", "png", true},
  };
  for (const auto& c : cases) {
    auto name = page("return getFilenameFromUrl(" + json(c.url).dump() + ");");
    ASSERT_TRUE(name.is_string()) << c.url;
    std::string text = name.get<std::string>();
    // Generated names carry a time stamp, so only their prefix and extension are compared.
    if (c.generated) {
      EXPECT_TRUE(text.starts_with("image-") && text.ends_with(std::string(".") + c.name)) << c.url << " -> " << text;
      // The time stamp keeps no ":" or "." of its ISO form: one dot, before the extension.
      EXPECT_EQ(text.find(':'), std::string::npos) << text;
      // The name ends in ".ext", so the first and last dot being the same position means that dot
      // is the only one.
      EXPECT_EQ(text.find('.'), text.rfind('.')) << text;
    } else {
      EXPECT_EQ(text, c.name) << c.url;
    }
  }
}

// Only exact lower-case "zh" prefixes and the en-HK and en-TW tags count; "ZH-cn" and the empty
// string do not.
TEST_F(DownloadPageHelpers, TheLanguageTestMatchesTheNativeOne) {
  EXPECT_EQ(page("return ['zh-CN', 'en-HK', 'zh', 'en-TW', 'ZH-cn', 'en-US', ''].map((l) => isChineseLanguage(l));"),
            json::parse("[true, true, true, true, false, false, false]"));
}

TEST_F(DownloadPageHelpers, AnActionToastSendsItsCommandWhenClickedAndEveryToastFades) {
  // The reload empties window.toasts and removes toasts left over from earlier tests.
  ASSERT_TRUE(window_->load(server_->url("/page")));
  // Clearing first means only the clicks below can add commands.
  window_->clear_commands();
  // Both toasts are clicked: the plain one must send nothing, and the one given a command sends it
  // with empty args.
  EXPECT_EQ(page("window.toasts.length = 0;"
                 "oltoToast('Download failed~');"
                 "oltoToast('Download successful, click to show in folder~', 'reveal_download');"
                 "const shown = [...document.querySelectorAll('.olto-toast')];"
                 "shown[1].click(); shown[0].click();"
                 "return window.toasts;"),
            json::parse(R"([{"html": "Download failed~", "pointer": false},
                            {"html": "Download successful, click to show in folder~", "pointer": true}])"));
  ASSERT_TRUE(wait_until([&] { return !window_->commands().empty(); }));
  // A short pause catches any second command before the count is checked.
  spin_for(0.2);
  ASSERT_EQ(window_->commands().size(), 1u);
  EXPECT_EQ(window_->commands()[0].command, "reveal_download");
  EXPECT_EQ(window_->commands()[0].args, json::object());
  // The click does not close it, and both stand at the same corner until they fade.
  EXPECT_EQ(page("return [...document.querySelectorAll('.olto-toast')].map((t) => {"
                 "  const s = getComputedStyle(t); return [s.position, s.right, s.bottom, s.zIndex]; });"),
            json::parse(R"([["fixed", "28px", "24px", "999999"], ["fixed", "28px", "24px", "999999"]])"));
  // Every toast, clicked or not, is removed once it fades.
  ASSERT_TRUE(wait_until([&] { return page("return document.querySelectorAll('.olto-toast').length;") == json(0); }));
}

// A page script running this early finds no oltoToast yet; the call throws inside its try, no
// toast appears, and the function exists once the load finishes.
TEST_F(DownloadPageHelpers, AToastSentBeforeTheDocumentIsReadyIsDroppedSilently) {
  // The page's own script runs before "DOMContentLoaded" and asks for a toast at once.
  server_->add("/early", std::string("<!doctype html><title>early</title><script>"
                                     "window.early = typeof window.oltoToast;"
                                     "try { oltoToast('too soon'); window.thrown = false; } catch (e) { window.thrown = true; }"
                                     "</script><p>early</p>"));
  ASSERT_TRUE(window_->load(server_->url("/early")));
  EXPECT_EQ(page("return [window.early, window.thrown, document.querySelectorAll('.olto-toast').length,"
                 " typeof window.oltoToast];"),
            json::parse(R"(["undefined", true, 0, "function"])"));
}

}  // namespace
}  // namespace olto::test
