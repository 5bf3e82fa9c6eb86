// The download command against a real HTTP server on 127.0.0.1 and real folders.
#include "app/download/download.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/download/download_http.h"
#include "support/download_server.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using olto::DownloadCookies;
using olto::DownloadFileParams;
using olto::Result;

namespace {

// Expected toasts for language en-US, which params() sets; kFailed follows a fetch that went
// wrong, while kCannotSave follows a folder or disk that can't take the file.
const char* const kStart = "Start downloading~";
const char* const kSavedReveal = "Download successful, click to show in folder~";
const char* const kFailed = "Download failed~";
const char* const kCannotSave = "Cannot save to the download directory~";

// The pattern download_server.py serves for /file?size=N&seed=S.
std::string pattern(std::size_t size, int seed = 0) {
  // Byte i is ((i mod 65536) * 7 + seed) mod 251, so with seed 0 bytes 0, 1 and 2 are 0, 7 and 14,
  // byte 36 wraps to 252 mod 251 = 1, and the run starts over every 65536 bytes; comparing whole
  // files with it catches lost or shifted bytes.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<char>(((i % 65536) * 7 + static_cast<std::size_t>(seed)) % 251);
  }
  return out;
}

// A text as one query value.
std::string escaped(const std::string& text) {
  // With no reserved characters allowed, characters such as '/', '?', '&' and '=' are all escaped,
  // so a nested address can't split the outer query; GLib's buffer is copied and then freed with
  // g_free.
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// A file that can't be opened yields an empty string, not an error, so tests check absence with
// fs::exists instead.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A plain GET through the download client, for the server's own routes (/log, /release).
std::string http_get(const std::string& address) {
  // The callbacks may run after send returns, so the result comes back through a promise that this
  // thread waits on; body is shared so each callback's copy keeps it alive.
  auto client = olto::download_client();
  EXPECT_TRUE(client.ok());
  auto body = std::make_shared<std::string>();
  std::promise<std::string> answer;
  (*client)->send(olto::url_parse(address).value(), {}, [&answer, body](Result<olto::HttpResponse> response) {
    // A request with no response still settles the promise, with text that fails any body
    // comparison instead of leaving the test waiting.
    if (!response) return answer.set_value("no response: " + response.error());
    response->stream_body(
        [body](std::string_view piece) {
          // Pieces are appended in the order they are delivered, and each is accepted with
          // ok_status.
          body->append(piece);
          return olto::ok_status();
        },
        [&answer, body](std::optional<olto::BodyFailure> failure) {
          // The end callback settles the promise with either the whole body or the failure's text.
          answer.set_value(failure ? "broken body: " + failure->text : *body);
        });
  });
  // answer lives in this frame and the callbacks hold it by reference, so the wait must stay here
  // until one of them has set it.
  return answer.get_future().get();
}

// The window and application as a download sees them; records what the download did.
class FakeContext : public olto::DownloadContext {
 public:
  // The configured folder, handed back as is; left empty, run_download refuses with "Missing app
  // download configuration".
  std::optional<std::string> setting;
  // The default error stands for no page; tests set an address to choose which origin counts as
  // the window's.
  Result<std::string> address = olto::make_error("no page");
  // Keyed by serialized origin, so one entry serves every path on that scheme, host and port.
  std::map<std::string, DownloadCookies> cookies_by_origin;
  // When set, cookies_for fails as a closed window would.
  bool cookie_store_gone = false;

  std::optional<std::string> download_dir_setting() override { return setting; }
  // Both fallbacks fail, so setting is the only place this context gives a folder from.
  Result<std::string> user_download_dir() override { return olto::make_error("unknown path"); }
  Result<std::string> home_dir() override { return olto::make_error("unknown path"); }
  Result<std::string> window_address() override { return address; }
  // Each read is logged with its full address before any failure, so a test can count one read per
  // request; an unknown origin gets an empty list, not an error.
  Result<DownloadCookies> cookies_for(const olto::Url& url) override {
    // The mutex guards both logs because downloads started with start_download call in while the
    // test reads them.
    std::lock_guard lock(mutex_);
    cookie_reads_.push_back(url.href());
    if (cookie_store_gone) return olto::make_error("the window has closed");
    auto it = cookies_by_origin.find(url.origin().serialize());
    return it == cookies_by_origin.end() ? DownloadCookies{} : it->second;
  }
  void show_toast(const std::string& text, std::optional<std::string> action) override {
    std::lock_guard lock(mutex_);
    // Toasts and records share one list so tests can check their order; an action is appended in
    // brackets, as in [reveal_download].
    events_.push_back("toast " + text + (action ? " [" + *action + "]" : ""));
  }
  void record_last_download(const std::string& path) override {
    std::lock_guard lock(mutex_);
    events_.push_back("record " + path);
  }

  // A copy is returned under the lock so a caller never walks a vector a download is still
  // appending to.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> toasts() {
    std::vector<std::string> only;
    for (const auto& event : events()) {
      // Strips the six-character "toast " prefix, leaving the text and any bracketed action.
      if (event.starts_with("toast ")) only.push_back(event.substr(6));
    }
    return only;
  }
  std::vector<std::string> cookie_reads() {
    std::lock_guard lock(mutex_);
    return cookie_reads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> cookie_reads_;
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only: no proxy from the environment this test runs in.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      // Any of these would send loopback requests elsewhere; ProxiesComeFromTheEnvironment sets
      // them one case at a time and unsets them after.
      unsetenv(name);
    }
    // folder_ is not created here, so the download makes it; failure tests rely on that to find it
    // absent or empty.
    folder_ = root_ / "Downloads";
    context_.setting = folder_.string();
  }

  // Each request uses language en-US, so the English toasts above apply, and leaves page_url and
  // user_agent empty unless a test sets them.
  DownloadFileParams params(const std::string& address, const std::string& filename = "file.bin") {
    DownloadFileParams p;
    p.url = address;
    p.filename = filename;
    p.language = "en-US";
    return p;
  }
  // Returns once the download has ended, so the context's events are complete when it is checked.
  olto::Status run(const DownloadFileParams& p) { return olto::run_download(context_, p); }

  std::set<std::string> folder_names() {
    std::set<std::string> names;
    // An absent folder counts as empty, which is how failure tests show nothing was left, not even
    // a partial file.
    if (!fs::exists(folder_)) return names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  // Fetched through the download client itself; each entry holds the request path, its headers as
  // name/value pairs and the client's port, as the readers below index it.
  nlohmann::json server_log() { return nlohmann::json::parse(http_get(server_.url("/log"))); }
  // The headers the server saw with the first request whose path begins with `path`.
  nlohmann::json logged_headers(const std::string& path) {
    // The first match wins, so a path prefix requested twice reports only its earliest request;
    // tests look header names up in lower case.
    for (const auto& entry : server_log()) {
      if (entry[0].get<std::string>().starts_with(path)) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& pair : entry[1]) headers[pair[0].get<std::string>()] = pair[1];
        return headers;
      }
    }
    // The test fails but gets an empty object, so the checks after report mismatches instead of
    // throwing.
    ADD_FAILURE() << "no request for " << path;
    return {};
  }

  olto::test::DownloadServer server_;
  olto::test::TempFolder temp_{"olto-download-"};
  // root_ is set from temp_, declared just above it, so these members must keep their order.
  fs::path root_ = temp_.path();
  fs::path folder_;
  FakeContext context_;
};

TEST_F(Download, SavesTheBodyRecordsThePathAndThenOffersToShowIt) {
  // Three megabytes spans many body pieces; the event order shows the path is recorded before the
  // success toast offers to show it.
  auto saved = run(params(server_.url("/file?size=3000000"), "report.pdf"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  fs::path file = folder_ / "report.pdf";
  EXPECT_EQ(read_file(file), pattern(3000000));
  EXPECT_EQ(context_.events(),
            (std::vector<std::string>{"toast " + std::string(kStart), "record " + file.string(),
                                      "toast " + std::string(kSavedReveal) + " [reveal_download]"}));
}

TEST_F(Download, ToastsFollowThePagesLanguage) {
  auto p = params(server_.url("/file?size=10"));
  p.language = "zh-CN";
  ASSERT_TRUE(run(p).ok());
  // Only the language differs from the test above; the action name stays the same whatever the
  // language.
  EXPECT_EQ(context_.toasts(),
            (std::vector<std::string>{"开始下载中~", "下载成功，点击在文件夹中显示~ [reveal_download]"}));
}

TEST_F(Download, EmptyBodyGivesAnEmptyFile) {
  // A zero-length body still creates the file under the requested name.
  ASSERT_TRUE(run(params(server_.url("/file?size=0"), "empty.txt")).ok());
  EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(folder_ / "empty.txt"), 0u);
}

TEST_F(Download, ExistingFilesAreKeptAndTheNextFreeNameIsUsed) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "report.pdf") << "mine";
  std::ofstream(folder_ / "report-2.pdf") << "mine too";
  // With report.pdf and report-2.pdf taken, the first run gets report-1.pdf and the second skips
  // the taken -2 for -3, so the search takes the lowest free number, not one past the highest.
  ASSERT_TRUE(run(params(server_.url("/file?size=100"), "report.pdf")).ok());
  ASSERT_TRUE(run(params(server_.url("/file?size=200"), "report.pdf")).ok());
  EXPECT_EQ(read_file(folder_ / "report.pdf"), "mine");
  EXPECT_EQ(read_file(folder_ / "report-2.pdf"), "mine too");
  EXPECT_EQ(read_file(folder_ / "report-1.pdf"), pattern(100));
  EXPECT_EQ(read_file(folder_ / "report-3.pdf"), pattern(200));
}

TEST_F(Download, RequestedNamesCannotLeaveTheFolder) {
  // As the cases show, only the part after the last slash of either kind is kept, a newline
  // becomes an underscore, a leading dot is dropped, and a name left with nothing becomes
  // download.
  const std::pair<std::string, std::string> cases[] = {
      {"../../escape.txt", "escape.txt"},
      {"/etc/cron.d/job", "job"},
      {"..\\..\\win.txt", "win.txt"},
      {"..", "download"},
      {std::string("nul\0/../x", 9), "x"},
      {"evil\n.txt", "evil_.txt"},
      {".bash_profile", "bash_profile"},  // never a hidden file, were the folder the home folder
  };
  // Every expected name differs, so no case is pushed to a -N name by an earlier one.
  for (const auto& [requested, saved_as] : cases) {
    ASSERT_TRUE(run(params(server_.url("/file?size=5"), requested)).ok()) << requested;
    EXPECT_TRUE(fs::exists(folder_ / saved_as)) << requested;
  }
  // Nothing appeared beside the download folder.
  std::set<std::string> beside;
  // Listing root_ catches a file that a traversal such as ../../escape.txt wrote beside the
  // folder.
  for (const auto& entry : fs::directory_iterator(root_)) beside.insert(entry.path().filename().string());
  EXPECT_EQ(beside, std::set<std::string>{"Downloads"});
}

// A name too long for the file system with its partial file beside it, or with a "-N",
// loses the end of its stem (between two characters) and keeps its extension.
TEST_F(Download, LongNamesAreShortenedToFit) {
  auto times = [](const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  // In bytes: 255 a's become 220; 250 b's plus .pdf, 254 bytes, keep 216 b's and .pdf, 220 bytes,
  // and the repeat takes -1, 222 bytes; é is two UTF-8 bytes, so 254 bytes become 110 of them, 220
  // bytes; € is three, so 84 of them plus ab become 73, 219 bytes, since a 74th would reach 222.
  const std::pair<std::string, std::string> cases[] = {
      {times("a", 255), times("a", 220)},
      {times("b", 250) + ".pdf", times("b", 216) + ".pdf"},
      {times("b", 250) + ".pdf", times("b", 216) + "-1.pdf"},  // the next free name fits too
      {times("\u00e9", 127), times("\u00e9", 110)},
      {times("\u20ac", 84) + "ab", times("\u20ac", 73)},
  };
  for (const auto& [requested, saved_as] : cases) {
    auto saved = run(params(server_.url("/file?size=5"), requested));
    ASSERT_TRUE(saved.ok()) << requested.size() << " bytes: " << saved.error();
    EXPECT_EQ(read_file(folder_ / saved_as), pattern(5)) << requested.size() << " bytes";
  }
  // Five names mean the repeated request got a new name and no .wkdownload file outlived its
  // download.
  EXPECT_EQ(folder_names().size(), 5u);  // and no partial file beside them
}

TEST_F(Download, TenRedirectsAreFollowedAndAnEleventhIsRefused) {
  auto ten = run(params(server_.url("/hops/10"), "ten.txt"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(read_file(folder_ / "ten.txt"), "arrived");

  // The failing run still shows the start toast first and the failure toast last, and nothing is
  // saved under its name.
  auto eleven = run(params(server_.url("/hops/11"), "eleven.txt"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error(), "Download exceeded 10 redirects");
  EXPECT_FALSE(fs::exists(folder_ / "eleven.txt"));
  auto toasts = context_.toasts();
  EXPECT_EQ(toasts.back(), kFailed);
}

TEST_F(Download, FinalStatusOtherThan2xxFails) {
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {"/redirect?status=302", "Download failed with HTTP status 302 Found"},  // no Location: final
      {"/redirect?status=300&to=" + escaped("/file?size=1"),
       "Download failed with HTTP status 300 Multiple Choices"},
      {"/redirect?status=304&to=" + escaped("/file?size=1"),
       "Download failed with HTTP status 304 Not Modified"},
      {"/status?code=404", "Download failed with HTTP status 404 Not Found"},
      {"/status?code=500", "Download failed with HTTP status 500 Internal Server Error"},
      {"/status?code=599", "Download failed with HTTP status 599 <unknown status code>"},
      {"/no-such-route", "Download failed with HTTP status 404 Not Found"},
  };
  // A fresh context per case makes its toasts exactly start then failure; a 3xx that isn't
  // followed, such as 300 or 304, is the final status and fails like any non-2xx.
  for (const auto& c : cases) {
    FakeContext context;
    context.setting = folder_.string();
    auto p = params(server_.url(c.path), "never.bin");
    auto answer = olto::run_download(context, p);
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(context.toasts(), (std::vector<std::string>{kStart, kFailed})) << c.path;
  }
  // One folder serves all cases, and none of them left a file in it.
  EXPECT_TRUE(folder_names().empty());
}

TEST_F(Download, EveryFollowedRedirectStatusLeadsOn) {
  // Each status doubles as the saved name, so every case writes its own file.
  for (const char* status : {"301", "302", "303", "307", "308"}) {
    auto p = params(
        server_.url(std::string("/redirect?status=") + status + "&to=" + escaped("/file?size=64")), status);
    auto answer = run(p);
    ASSERT_TRUE(answer.ok()) << status << ": " << answer.error();
    EXPECT_EQ(read_file(folder_ / status), pattern(64));
  }
}

TEST_F(Download, BadRedirectTargets) {
  auto bytes = run(params(server_.url("/location-bytes")));
  ASSERT_FALSE(bytes.ok());
  // The expected text shows the Location value could not be read as a string.
  EXPECT_EQ(bytes.error(), "Invalid download redirect: failed to convert header to a str");

  auto unparsable = run(params(server_.url("/redirect?status=302&to=" + escaped("http://[::1"))));
  ASSERT_FALSE(unparsable.ok());
  EXPECT_TRUE(unparsable.error().starts_with("Invalid download redirect: ")) << unparsable.error();

  // A redirect to another scheme is refused with the same text as a starting address that isn't
  // HTTP(S).
  auto elsewhere = run(params(server_.url("/redirect?status=302&to=" + escaped("file:///etc/passwd"))));
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), "Downloads require an HTTP(S) URL");

  // Each of the three runs added its own start and failure toasts to the shared context.
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kFailed, kStart, kFailed, kStart, kFailed}));
  EXPECT_TRUE(folder_names().empty());
}

TEST_F(Download, AddressesThatCannotBeFetched) {
  struct Case {
    std::string url;
    std::string answer;
    std::vector<std::string> toasts;
  };
  // A relative address fails before anything is fetched and gets no failure toast, while a parsed
  // address with another scheme does get one.
  const Case cases[] = {
      {"/file?size=1", "Invalid URL: relative URL without a base", {kStart}},
      {"ftp://127.0.0.1/x", "Downloads require an HTTP(S) URL", {kStart, kFailed}},
      {"data:text/plain,hello", "Downloads require an HTTP(S) URL", {kStart, kFailed}},
      {"blob:http://127.0.0.1/uuid", "Downloads require an HTTP(S) URL", {kStart, kFailed}},
  };
  for (const auto& c : cases) {
    FakeContext context;
    context.setting = folder_.string();
    auto answer = olto::run_download(context, params(c.url));
    ASSERT_FALSE(answer.ok()) << c.url;
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(context.toasts(), c.toasts) << c.url;
  }
}

TEST_F(Download, UnreachableServerFailsWithTheClientsText) {
  // Nothing listens on port 1.
  auto answer = run(params("http://127.0.0.1:1/file"));
  ASSERT_FALSE(answer.ok());
  // Only the host is looked for, since the rest of the text is the HTTP client's.
  EXPECT_NE(answer.error().find("127.0.0.1"), std::string::npos) << answer.error();
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kFailed}));
}

TEST_F(Download, FolderThatCannotBeUsed) {
  // A relative folder is refused after the start toast, followed by the cannot-save toast.
  context_.setting = "relative/dir";
  auto answer = run(params(server_.url("/file?size=1")));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Download directory must be an absolute path or ~/path");
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kCannotSave}));

  FakeContext unregistered;
  // This context has no setting, which gives its own error.
  auto missing = olto::run_download(unregistered, params(server_.url("/file?size=1")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Missing app download configuration");
}

TEST_F(Download, FolderPathThatIsNotUtf8) {
  // The byte 0xff never occurs in UTF-8, so the path is refused, and unlike other folder errors
  // this shows no second toast.
  context_.setting = (root_ / "bad\xff").string();
  auto answer = run(params(server_.url("/file?size=1")));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Invalid output path");
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart}));
}

TEST_F(Download, NoFreeNameAfterAHundredAttempts) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "a-4294967295.txt") << "mine";
  // With that name taken, no free name is found, the run fails with the cannot-save toast, and the
  // user's file stays as it was.
  auto answer = run(params(server_.url("/file?size=1"), "a-4294967295.txt"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to create file: no free download filename");
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kCannotSave}));
  EXPECT_EQ(read_file(folder_ / "a-4294967295.txt"), "mine");
}

TEST_F(Download, EachHopCarriesItsOwnCookiesAndAReferrerThatOnlyShrinks) {
  // The page on the first origin sends the download; the chain goes to the other origin
  // and back: origin A, then B, then A again, where the file is.
  context_.address = server_.url("/chat/room");
  context_.cookies_by_origin[server_.origin()] = {{"a", "1"}, {"session", "xyz"}};
  context_.cookies_by_origin[server_.other_origin()] = {{"b", "2"}};
  // via_b is a 307 on origin B that leads to /echo on origin A; the outer 302 on A leads to via_b.
  std::string via_b = server_.other_origin() + "/redirect?status=307&to=" + escaped(server_.url("/echo"));
  auto p = params(server_.url("/redirect?status=302&to=" + escaped(via_b)), "echo.json");
  p.page_url = server_.url("/chat/room?x=1#top");
  p.user_agent = "PageAgent/2.0 (X11; Linux)";
  auto answer = run(p);
  ASSERT_TRUE(answer.ok()) << answer.error();

  // The first hop shares the page's origin, so it gets A's cookies and the page's own agent.
  nlohmann::json first = logged_headers("/redirect?status=302");
  EXPECT_EQ(first["cookie"], "a=1; session=xyz");
  EXPECT_EQ(first["referer"], server_.url("/chat/room?x=1"));  // same origin: whole, no fragment
  EXPECT_EQ(first["user-agent"], "PageAgent/2.0 (X11; Linux)");

  nlohmann::json second = logged_headers("/redirect?status=307");
  // B gets only its own cookies.
  EXPECT_EQ(second["cookie"], "b=2");
  EXPECT_EQ(second["referer"], server_.origin() + "/");  // across origins: origin only

  // Back on A: still only the origin, and only the webview's cookies (the server's
  // Set-Cookie went into no cookie store).
  nlohmann::json last = nlohmann::json::parse(read_file(folder_ / "echo.json"));
  EXPECT_EQ(last["cookie"], "a=1; session=xyz");
  // Once cut to an origin the referrer stays cut, even on coming back to A.
  EXPECT_EQ(last["referer"], server_.origin() + "/");
  EXPECT_EQ(last["user-agent"], "PageAgent/2.0 (X11; Linux)");
  // Three requests and three reads: cookies are looked up afresh for each hop's address.
  EXPECT_EQ(context_.cookie_reads().size(), 3u);
}

TEST_F(Download, LaterRequestsReuseTheOpenConnection) {
  ASSERT_TRUE(run(params(server_.url("/hops/2"), "first.txt")).ok());
  ASSERT_TRUE(run(params(server_.url("/file?size=1000"), "second.bin")).ok());
  std::set<int> client_ports;
  // entry[2] is the client's port, so one port across every entry means one connection.
  for (const auto& entry : server_log()) client_ports.insert(entry[2].get<int>());
  // Three hops and a second download, all over one connection.
  EXPECT_EQ(server_log().size(), 4u);
  EXPECT_EQ(client_ports.size(), 1u);
}

TEST_F(Download, ClaimedPageOnAnotherOriginGivesNoReferrer) {
  // The window shows origin B while the request claims a page on A.
  context_.address = server_.other_origin() + "/what/the/window/shows";
  auto p = params(server_.url("/echo"), "echo.json");
  p.page_url = server_.url("/claimed");
  ASSERT_TRUE(run(p).ok());
  nlohmann::json seen = nlohmann::json::parse(read_file(folder_ / "echo.json"));
  // A page_url whose origin differs from the window's address gives no Referer.
  EXPECT_FALSE(seen.contains("referer"));
  EXPECT_FALSE(seen.contains("cookie"));  // no cookies: no header, not an empty one
}

TEST_F(Download, UserAgentIsThePagesOrNone) {
  // Each pair is the page's agent and what the server should see, where nullopt means no header at
  // all.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},  // the client adds none of its own
      {"", ""},
      {"Agent\r\nX-Injected: 1", std::nullopt},
      {"Agent \xc3\xbc", "Agent \xc3\xbc"},
  };
  int n = 0;
  for (const auto& [agent, seen_agent] : cases) {
    auto p = params(server_.url("/echo"), "echo-" + std::to_string(++n) + ".json");
    p.user_agent = agent;
    ASSERT_TRUE(run(p).ok());
    nlohmann::json seen = nlohmann::json::parse(read_file(folder_ / p.filename));
    EXPECT_FALSE(seen.contains("x-injected"));
    EXPECT_EQ(seen.contains("user-agent"), seen_agent.has_value()) << n;
    // Presence alone is checked above; for the empty agent the value is checked too, showing it
    // goes out empty.
    if (seen_agent && seen_agent->empty()) {
      EXPECT_EQ(seen["user-agent"], "");
    }
  }
}

TEST_F(Download, ClosedWindowDoesNotStopTheDownload) {
  // Both the address and the cookie store fail, as after the window closed, yet the download still
  // ends with the file saved.
  context_.address = olto::make_error("the window has closed");
  context_.cookie_store_gone = true;
  auto p = params(server_.url("/echo"), "echo.json");
  p.page_url = server_.url("/page");
  auto answer = run(p);
  ASSERT_TRUE(answer.ok()) << answer.error();
  nlohmann::json seen = nlohmann::json::parse(read_file(folder_ / "echo.json"));
  EXPECT_FALSE(seen.contains("cookie"));
  EXPECT_FALSE(seen.contains("referer"));
  // Index 1 follows the start toast, so the path is recorded as usual.
  EXPECT_EQ(context_.events().at(1), "record " + (folder_ / "echo.json").string());
}

TEST_F(Download, DroppedConnectionRemovesThePartialFileWithoutAFailureToast) {
  auto answer = run(params(server_.url("/drop?size=4000000&send=1500000"), "partial.bin"));
  ASSERT_FALSE(answer.ok());
  // A failure while reading the body shows no failure toast, and the empty folder shows its
  // partial file was removed.
  EXPECT_TRUE(answer.error().starts_with("Failed to get chunk: ")) << answer.error();
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart}));
  EXPECT_TRUE(folder_names().empty());
}

// A body sent with a content encoding is saved as the page sees it, decoded, as the engine
// saves it; an encoding that the HTTP library cannot decode fails the download rather than
// saving what came. An archive served as such, with no content encoding, is saved as it
// came. Decoding is not asked for: the request names no encoding. A body cut short of the
// encoded length its server announced is never saved.
TEST_F(Download, EncodedBodiesAreSavedDecodedAndArchivesAsTheyCame) {
  constexpr std::size_t kSize = 300'000;
  const std::string size = "&size=" + std::to_string(kSize);
  for (std::string coding : {"gzip", "deflate", "br", "zstd"}) {
    auto answer = run(params(server_.url("/encoded?coding=" + coding + size), coding + ".bin"));
    // Codings the test server can't produce answer 404 and are skipped, not counted.
    if (!answer && answer.error().ends_with("404 Not Found")) continue;  // the server cannot encode it
    fs::path saved = folder_ / (coding + ".bin");
    if (answer.ok()) {
      EXPECT_EQ(read_file(saved), pattern(kSize)) << coding;
    } else {
      // gzip and deflate must decode; only br and zstd may fail, and then nothing is saved.
      EXPECT_TRUE(coding == "br" || coding == "zstd") << coding << ": " << answer.error();
      EXPECT_FALSE(fs::exists(saved)) << coding;
    }
  }
  EXPECT_FALSE(logged_headers("/encoded").contains("accept-encoding"));

  auto answer = run(params(server_.url("/archive?size=" + std::to_string(kSize)), "pattern.gz"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::string archive = read_file(folder_ / "pattern.gz");
  // The first two bytes are the gzip magic number, so the file was kept encoded.
  EXPECT_TRUE(archive.starts_with("\x1f\x8b")) << "not saved as the gzip file it is";
  // A plain fetch of the same route gives the bytes served, which the saved file must match.
  EXPECT_EQ(archive, http_get(server_.url("/archive?size=" + std::to_string(kSize))));

  // Names are taken before the cut download so the check below shows it added none.
  auto names = folder_names();
  answer = run(params(server_.url("/encoded?coding=gzip&send=700" + size), "cut.bin"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("Failed to get chunk: ")) << answer.error();
  EXPECT_EQ(folder_names(), names);
  // The last toast is still the start toast: a cut body shows no failure toast.
  EXPECT_EQ(context_.toasts().back(), kStart);
}

TEST_F(Download, TheBodyGoesIntoAPartialFileThatTakesTheNameOnlyWhenWhole) {
  // 700,000 of the 2,000,000 bytes come before the server holds back the rest.
  constexpr std::size_t kSize = 2'000'000, kFirst = 700'000;
  Result<olto::Unit> answer = olto::make_error("not run");
  std::thread download([&] {
    // answer is written on the download thread and read only after join.
    answer = run(params(
        server_.url("/hold?key=slow&size=" + std::to_string(kSize) + "&send=" + std::to_string(kFirst)),
        "slow.bin"));
  });
  // The server holds back the rest until released: what arrived so far is on disk, in the
  // partial file, and the name itself is only reserved, empty.
  fs::path file = folder_ / "slow.bin", partial = folder_ / "slow.bin.wkdownload";
  for (;;) {
    std::error_code error;
    // The error_code form returns an error instead of throwing while the partial file doesn't
    // exist yet; the 20 ms poll has no limit.
    if (fs::file_size(partial, error) == kFirst && !error) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_file(partial), pattern(kFirst));
  // The final name already exists, empty, while the body is still arriving.
  EXPECT_EQ(fs::file_size(file), 0u);
  // Releasing lets the server send the rest; join must come before answer is read.
  http_get(server_.url("/release?key=slow"));
  download.join();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(file), pattern(kSize));
  // Only the final name is left, so the partial file took it on finishing.
  EXPECT_EQ(folder_names(), std::set<std::string>{"slow.bin"});
}

// While the body comes in, a person saves their own file over the empty reserved name (an
// editor writes a new file and renames it over), or moves the download folder away and
// makes a new one with their own file of that name. Whether the download then fails or
// ends, that file stays as it is; a failure removes only the download's own partial file,
// and a whole body goes under the next free name, or fails where its partial file has
// gone with the old folder.
TEST_F(Download, AFileSavedOverTheReservedNameIsKept) {
  constexpr std::size_t kSize = 300'000, kFirst = 100'000;
  const std::string mine = "the user's report";
  struct Case {
    const char* how;
    const char* then;  // what the server does once released
    bool saved;
    std::map<std::string, std::string> left;
  };
  const Case cases[] = {
      {"saved over", "drop", false, {{"report.pdf", mine}}},
      {"saved over", "rest", true, {{"report.pdf", mine}, {"report-1.pdf", pattern(kSize)}}},
      {"folder moved", "drop", false, {{"report.pdf", mine}}},
      {"folder moved", "rest", false, {{"report.pdf", mine}}},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.how) + ", then " + c.then;
    // Each round starts with no folder and no moved copy, so files from the round before don't
    // count.
    fs::remove_all(folder_);
    fs::remove_all(root_ / "moved");
    Result<olto::Unit> answer = olto::make_error("not run");
    // A key per round lets the server hold and release each round's request on its own.
    const std::string key = "round-" + std::to_string(++round);
    std::thread download([&] {
      answer = run(params(server_.url("/hold?key=" + key + "&size=" + std::to_string(kSize) + "&send=" +
                                      std::to_string(kFirst) + "&then=" + c.then),
                          "report.pdf"));
    });
    fs::path partial = folder_ / "report.pdf.wkdownload";
    // Waits, as above, until the first 100,000 bytes are in the partial file.
    for (std::error_code error; !(fs::file_size(partial, error) == kFirst && !error);) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (std::string(c.how) == "folder moved") {
      // Moving the folder mid-download takes the partial file with it to root_/moved.
      fs::rename(folder_, root_ / "moved");
      fs::create_directory(folder_);
    }
    // Writing a temporary and renaming it over report.pdf replaces the empty reservation with a
    // new file.
    std::ofstream(folder_ / ".report.pdf.editor") << mine;
    fs::rename(folder_ / ".report.pdf.editor", folder_ / "report.pdf");
    http_get(server_.url("/release?key=" + key));
    download.join();
    EXPECT_EQ(answer.ok(), c.saved) << what << ": " << (answer.ok() ? "" : answer.error());
    std::map<std::string, std::string> left;
    // left maps each name to its contents, so one comparison covers which files exist and what
    // they hold.
    for (const auto& name : folder_names()) left[name] = read_file(folder_ / name);
    EXPECT_EQ(left, c.left) << what;
    if (c.saved) {
      // The finished one is told and recorded under the name it got.
      auto events = context_.events();
      // The record is the second-to-last event, just before the success toast.
      EXPECT_EQ(events.at(events.size() - 2), "record " + (folder_ / "report-1.pdf").string());
    }
  }
}

TEST_F(Download, APartialFileLeftBehindIsNeitherTakenOverNorRemoved) {
  // A killed run left both its reserved name's partial file; the user then removed the
  // empty reservation.
  fs::create_directories(folder_);
  // Only the partial exists; report.pdf itself is free, yet the download takes report-1.pdf, so a
  // name counts as taken while its .wkdownload file exists.
  std::ofstream(folder_ / "report.pdf.wkdownload") << "someone else's";
  ASSERT_TRUE(run(params(server_.url("/file?size=100"), "report.pdf")).ok());
  EXPECT_EQ(folder_names(), (std::set<std::string>{"report.pdf.wkdownload", "report-1.pdf"}));
  EXPECT_EQ(read_file(folder_ / "report.pdf.wkdownload"), "someone else's");
  EXPECT_EQ(read_file(folder_ / "report-1.pdf"), pattern(100));
}

TEST_F(Download, StalledServersHoldBackNoOtherDownload) {
  // More downloads than any pool of threads the program keeps, each waiting for a server
  // that does not answer; then one more from a server that does.
  constexpr int kStalled = 100;
  // Shared with the downloads, which may outlive a failed test.
  struct Started {
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    std::shared_ptr<std::promise<olto::Status>> answer = std::make_shared<std::promise<olto::Status>>();
    std::future<olto::Status> answered = answer->get_future();
  };
  // start_download returns before the download ends; the callback hands its status over through
  // the promise.
  auto start = [&](const std::string& path, const std::string& name) {
    auto started = std::make_unique<Started>();
    started->context->setting = folder_.string();
    olto::start_download(started->context, params(server_.url(path), name),
                         [answer = started->answer](olto::Status status) { answer->set_value(status); });
    return started;
  };
  auto wait_for_answer = [](Started& started) -> olto::Status {
    // Guard time only: without the mend a download behind the stalled ones never starts.
    if (started.answered.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      return olto::make_error("no answer");
    }
    return started.answered.get();
  };
  std::vector<std::unique_ptr<Started>> stalled;
  // All 100 share one key and one name, so one release frees them all and they need 100 different
  // names.
  for (int i = 0; i < kStalled; ++i) stalled.push_back(start("/stall?key=many&size=1000", "stalled.bin"));
  auto later = start("/file?size=5000", "later.bin");
  auto answer = wait_for_answer(*later);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(folder_ / "later.bin"), pattern(5000));
  for (auto& started : stalled) {
    // Waits up to 3000 × 20 ms, one minute, for each stalled download's start toast, then checks
    // it shows nothing more yet.
    for (int tries = 0; started->context->toasts().empty() && tries < 3000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(started->context->toasts(), std::vector<std::string>{kStart});
  }

  // Once the server answers, every stalled download ends, each under a name of its own.
  http_get(server_.url("/release?key=many"));
  for (auto& started : stalled) {
    auto saved = wait_for_answer(*started);
    EXPECT_TRUE(saved.ok()) << saved.error();
  }
  // 100 stalled files and later.bin make 101 names.
  EXPECT_EQ(folder_names().size(), static_cast<std::size_t>(kStalled + 1));
}

TEST_F(Download, FullDiskRemovesThePartialFileAndSaysItCannotSave) {
  // The file-size limit stands in for a full disk: writes beyond it fail with EFBIG.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // The limit is 1 << 20 bytes, one MiB, well under the 5,000,000-byte body.
  small.rlim_cur = 1 << 20;
  // Ignoring SIGXFSZ keeps an oversized write from ending the process, so the write fails with an
  // error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer = run(params(server_.url("/file?size=5000000"), "big.bin"));
  // Restored before any ASSERT, which could return early and leave the limit and handler in place
  // for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to write chunk: File too large (os error 27)");
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kCannotSave}));
  // The cannot-save toast follows, and the empty folder shows the partial file was removed.
  EXPECT_TRUE(folder_names().empty());
}

TEST_F(Download, SameNameStartedTogetherEndsAsTwoFiles) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "report.pdf") << "mine";
  // The server answers both only once both requests are in, so both create at once.
  Result<olto::Unit> answers[2] = {olto::make_error("not run"), olto::make_error("not run")};
  std::vector<std::thread> downloads;
  for (int i = 0; i < 2; ++i) {
    downloads.emplace_back(
        [&, i] { answers[i] = run(params(server_.url("/barrier?key=pair&n=2&size=400000"), "report.pdf")); });
  }
  for (auto& download : downloads) download.join();
  ASSERT_TRUE(answers[0].ok()) << answers[0].error();
  ASSERT_TRUE(answers[1].ok()) << answers[1].error();
  // report.pdf stays the user's, and the two downloads started together each got their own name,
  // so neither wrote over the other.
  EXPECT_EQ(folder_names(), (std::set<std::string>{"report.pdf", "report-1.pdf", "report-2.pdf"}));
  EXPECT_EQ(read_file(folder_ / "report.pdf"), "mine");
  EXPECT_EQ(read_file(folder_ / "report-1.pdf"), pattern(400000, 2));
  EXPECT_EQ(read_file(folder_ / "report-2.pdf"), pattern(400000, 2));
}

TEST_F(Download, ProxiesComeFromTheEnvironment) {
  std::string proxy = server_.other_origin();
  struct Case {
    std::map<std::string, std::string> environment;
    bool through_proxy;
  };
  const Case cases[] = {
      {{{"http_proxy", proxy}}, true},
      {{{"HTTP_PROXY", proxy}}, true},
      {{{"all_proxy", proxy}}, true},
      {{{"ALL_PROXY", proxy}}, true},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"http_proxy", proxy}, {"no_proxy", "127.0.0.1"}}, false},
      {{{"HTTPS_PROXY", proxy}}, false},  // for https addresses only
  };
  int n = 0;
  for (const auto& c : cases) {
    // Variables are set only for this case's run and unset right after, so no case carries into
    // the next.
    for (const auto& [name, value] : c.environment) setenv(name.c_str(), value.c_str(), 1);
    auto p = params(server_.url("/text?body=direct"), "via-" + std::to_string(++n));
    auto answer = run(p);
    for (const auto& [name, value] : c.environment) unsetenv(name.c_str());
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::string body = read_file(folder_ / p.filename);
    // The proxy answers with "proxied" and the full address, which tells a request sent through it
    // from one that went direct.
    EXPECT_EQ(body, c.through_proxy ? "proxied " + server_.url("/text?body=direct") : "direct") << n;
  }
}

TEST_F(Download, ServerCertificateMustChainToATrustedRoot) {
  olto::test::DownloadServer tls_server(olto::test::DownloadServer::Tls::with);
  if (tls_server.tls_origin().empty()) GTEST_SKIP() << "no openssl to make a certificate";
  auto answer = run(params(tls_server.tls_origin() + "/file?size=10", "secret.bin"));
  ASSERT_FALSE(answer.ok());
  // Only the word certificate is looked for, since the rest of the text comes from the TLS
  // library; no file is left behind.
  EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
  EXPECT_EQ(context_.toasts(), (std::vector<std::string>{kStart, kFailed}));
  EXPECT_TRUE(folder_names().empty());
}

}  // namespace
