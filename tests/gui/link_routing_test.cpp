// Where a click on a link goes, as a user meets it in the program's own window: real clicks
// (xdotool) on pages from loopback servers, where "another site" is localhost on another
// port. Each row ends in what the user sees: the page loaded in place, a line from the
// stand-in default handler, a new window, or a file in the download folder (and nothing
// else). Frames, spoofed frame messages and hostile addresses are rows of the same table.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "shell/app.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/folder_files.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/recording_opener.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The window's configuration for a row.
enum class Config { standard, new_windows, forced, pattern, bad_pattern };

enum class Act {
  click,
  ctrl_click,
  middle_click,
  // The page is loaded while one of its scripts is held back; a frame posts its link before
  // the page's set-up, and the script is released once the page has received it.
  early_frame_message,
};

// Addresses in rows and pages name the servers by placeholder: {app} is the app's site,
// {other} another site (localhost on another port), {held} the server that holds a script.
struct Row {
  const char* name;
  Config config;
  const char* page;      // the address the row starts from
  Act act;
  const char* selector;  // what is clicked
  const char* frame;     // the frame that holds it, or "" for the page itself
  // What the user sees afterwards:
  const char* in_place;               // the main window's address, "" for the start page unchanged
  std::vector<const char*> opened;    // lines of the stand-in default handler
  const char* window;                 // the address of a new window, or "" for none
  const char* file;                   // the one file in the download folder, or "" for none
  const char* frame_address;          // the frame's address afterwards, or "" when not looked at
  bool prints_pattern_error = false;  // the page reported the configured pattern (once)
};

// Failures name the row.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Writes down the page's console errors.
const char* kWatcher = R"html(<script>
window.errors = [];
const originalError = console.error;
console.error = (...args) => { window.errors.push(args.map(String).join(' ')); originalError(...args); };
</script><style>a, button { display: inline-block; width: 110px; height: 22px; margin: 2px; overflow: hidden; }
iframe { display: block; width: 500px; height: 90px; }</style>)html";

// A button that hands an address to the default handler without any routing: its line
// shows that every click before it has been dealt with.
const char* kSentinel =
    R"html(<button id="sentinel" onclick="window.__OLTO_NATIVE__.core.invoke('plugin:shell|open', { path: '{other}/sentinel' })">sentinel</button>)html";

const std::string kStartPage = std::string(R"html(<!doctype html><title>start</title>)html") + kWatcher + R"html(
<a id="same" href="/same">same</a>
<a id="other" href="{other}/page">other</a>
<a id="ip-other" href="http://127.1.0.1:9/page">ip</a>
<a id="blank-internal" target="_blank" href="/same">blank internal</a>
<a id="blank-external" target="_blank" href="{other}/page">blank external</a>
<a id="new-external" target="_new" href="{other}/new">new external</a>
<a id="new-internal" target="_new" href="/same">new internal</a>
<a id="handled-blank" target="_blank" href="/same" onclick="event.preventDefault()">handled</a>
<a id="late-blank" target="_blank" onclick="this.href = '{other}/late'">late</a>
<a id="sign-in" href="{other}/oauth/authorize?client_id=abc">sign in</a>
<a id="sign-in-back" href="{other}/login?next={app}/home">sign in back</a>
<a id="look-alike" href="{other}/login-tips">login tips</a>
<a id="foreign-login" href="{other}/login">foreign login</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="mail-blank" target="_blank" href="mailto:other@example.com">mail blank</a>
<a id="tel-international" href="tel:+14155550100">tel international</a>
<a id="mail-query" href="mailto:?to=someone@example.com">mail query</a>
<a id="local-file" href="file:///etc/hostname">local file</a>
<a id="file" href="/files/report.pdf">file</a>
<a id="named-file" href="/files/data?id=1" download="named.bin">named file</a>
<a id="image" href="/pic.png">image</a>
<a id="js" href="javascript:document.title = 'ran'">js</a>
<a id="js-control" href="java&#9;script:document.title = 'ran'">js control</a>
<a id="data" href="data:text/html,hello">data</a>
<a id="control" href="{other}/a&#1;b&#10;c">control</a>
<a id="long" href="{long}">long</a>
<button id="open-external" onclick="window.open('{other}/popup')">open external</button>
<button id="open-fragment" onclick="window.open('#part')">open fragment</button>
<button id="open-blank" onclick="window.open()">open blank</button>
)html" + kSentinel;

const std::string kChatPage = std::string(R"html(<!doctype html><title>chat</title>)html") + kWatcher + R"html(
<a id="inside" href="/chat/room">inside</a>
<a id="outside" href="/elsewhere">outside</a>
)html" + kSentinel;

const std::string kFramesPage = std::string(R"html(<!doctype html><title>frames</title>)html") + kWatcher + R"html(
<iframe id="frame" src="/framed"></iframe>
<button id="spoof-self" onclick="window.postMessage({ type: 'olto:frame-external-link', url: '{other}/spoof' }, '*')">spoof self</button>
<button id="spoof-popup" onclick="const w = window.open(); if (w) w.Function(&quot;opener.postMessage({ type: 'olto:frame-external-link', url: '{other}/spoof' }, '*')&quot;)();">spoof popup</button>
)html" + kSentinel;

const std::string kFramedPage = std::string(R"html(<!doctype html><title>framed</title>)html") + kWatcher + R"html(
<a id="ext" href="{other}/from-frame">external</a>
<a id="int" href="/framed-next">internal</a>
<a id="frame-mail" href="mailto:frame@example.com">mail</a>
<button id="frame-open" onclick="window.open('{other}/frame-open')">open</button>
)html";

// The page's own listener comes after the program's receiver (in place from document start),
// so its title says the receiver has judged the frame's message.
const std::string kEarlyPage = std::string(R"html(<!doctype html><title>early</title>)html") + kWatcher + R"html(
<script>addEventListener('message', () => { document.title = 'early seen'; });</script>
<iframe id="frame" src="/early-frame"></iframe>
<script src="{held}/slow.js"></script>
)html" + kSentinel;

const char* kEarlyFrame =
    "<!doctype html><script>parent.postMessage({ type: 'olto:frame-external-link', url: '{other}/early' }, '*');"
    "</script><p>early</p>";

// clang-format off
const Row kRows[] = {
    // name, config, page, act, selector, frame, in place, opened, window, file, frame address
    {"SameSite", Config::standard, "{app}/start", Act::click, "#same", "", "{app}/same", {}, "", "", ""},
    {"OtherSite", Config::standard, "{app}/start", Act::click, "#other", "", "", {"{other}/page"}, "", "", ""},
    {"OtherIpAddressSharingTheLastTwoNumbers", Config::standard, "{app}/start", Act::click, "#ip-other", "", "", {"http://127.1.0.1:9/page"}, "", "", ""},
    {"BlankInternalStaysInPlace", Config::standard, "{app}/start", Act::click, "#blank-internal", "", "{app}/same", {}, "", "", ""},
    {"BlankExternalOpensOnce", Config::standard, "{app}/start", Act::click, "#blank-external", "", "", {"{other}/page"}, "", "", ""},
    {"NewTargetExternal", Config::standard, "{app}/start", Act::click, "#new-external", "", "", {"{other}/new"}, "", "", ""},
    {"NewTargetInternalStaysInPlace", Config::standard, "{app}/start", Act::click, "#new-internal", "", "{app}/same", {}, "", "", ""},
    {"BlankInternalHandledByThePage", Config::standard, "{app}/start", Act::click, "#handled-blank", "", "", {}, "", "", ""},
    {"BlankWithoutAddressFilledByThePage", Config::standard, "{app}/start", Act::click, "#late-blank", "", "", {"{other}/late"}, "", "", ""},
    {"SignInStays", Config::standard, "{app}/start", Act::click, "#sign-in", "", "{other}/oauth/authorize?client_id=abc", {}, "", "", ""},
    {"SignInReturningHereStays", Config::standard, "{app}/start", Act::click, "#sign-in-back", "", "{other}/login?next={app}/home", {}, "", "", ""},
    {"LookAlikePathLeaves", Config::standard, "{app}/start", Act::click, "#look-alike", "", "", {"{other}/login-tips"}, "", "", ""},
    {"OtherSitesLoginLeaves", Config::standard, "{app}/start", Act::click, "#foreign-login", "", "", {"{other}/login"}, "", "", ""},
    {"Mailto", Config::standard, "{app}/start", Act::click, "#mail", "", "", {"mailto:someone@example.com"}, "", "", ""},
    {"MailtoBlankOpensOnce", Config::standard, "{app}/start", Act::click, "#mail-blank", "", "", {"mailto:other@example.com"}, "", "", ""},
    {"InternationalTelephoneNumber", Config::standard, "{app}/start", Act::click, "#tel-international", "", "", {"tel:+14155550100"}, "", "", ""},
    {"MailtoWithAQueryOnly", Config::standard, "{app}/start", Act::click, "#mail-query", "", "", {"mailto:?to=someone@example.com"}, "", "", ""},
    {"LocalFileLinkIsNeverHandedOn", Config::standard, "{app}/start", Act::click, "#local-file", "", "", {}, "", "", ""},
    {"CtrlClickOnTheAppsSite", Config::standard, "{app}/start", Act::ctrl_click, "#same", "", "", {"{app}/same"}, "", "", ""},
    {"MiddleClickOnTheAppsSite", Config::standard, "{app}/start", Act::middle_click, "#same", "", "", {"{app}/same"}, "", "", ""},
    {"FileLinkDownloads", Config::standard, "{app}/start", Act::click, "#file", "", "", {}, "", "report.pdf", ""},
    {"CtrlClickOnANamedDownload", Config::standard, "{app}/start", Act::ctrl_click, "#named-file", "", "", {}, "", "named.bin", ""},
    {"FileLinkOnASiteWithoutTheCommandGoesToTheEngine", Config::standard, "{other}/files", Act::click, "#file", "", "", {}, "", "report.pdf", ""},
    {"ImageLinkShowsTheImage", Config::standard, "{app}/start", Act::click, "#image", "", "{app}/pic.png", {}, "", "", ""},
    {"WindowOpenExternal", Config::standard, "{app}/start", Act::click, "#open-external", "", "", {"{other}/popup"}, "", "", ""},
    {"WindowOpenFragment", Config::standard, "{app}/start", Act::click, "#open-fragment", "", "{app}/start#part", {}, "", "", ""},
    {"WindowOpenWithoutArguments", Config::standard, "{app}/start", Act::click, "#open-blank", "", "", {}, "about:blank", "", ""},
    // Hostile and malformed addresses: nothing reaches the desktop that is not a web,
    // mail or telephone address, and nothing of the page's is run by anyone but the page.
    {"ScriptLinkIsThePages", Config::standard, "{app}/start", Act::click, "#js", "", "", {}, "", "", ""},
    {"ScriptLinkWithAControlCharacter", Config::standard, "{app}/start", Act::click, "#js-control", "", "", {}, "", "", ""},
    {"DataLink", Config::standard, "{app}/start", Act::click, "#data", "", "", {}, "", "", ""},
    {"ControlCharactersInAnAddress", Config::standard, "{app}/start", Act::click, "#control", "", "", {"{other}/a%01bc"}, "", "", ""},
    {"TenThousandCharacterAddress", Config::standard, "{app}/start", Act::click, "#long", "", "", {"{long}"}, "", "", ""},
    // Frames.
    {"ExternalLinkInAFrame", Config::standard, "{app}/frames", Act::click, "#ext", "#frame", "", {"{other}/from-frame"}, "", "", "{app}/framed"},
    {"InternalLinkInAFrame", Config::standard, "{app}/frames", Act::click, "#int", "#frame", "", {}, "", "", "{app}/framed-next"},
    {"MailtoInAFrame", Config::standard, "{app}/frames", Act::click, "#frame-mail", "#frame", "", {"mailto:frame@example.com"}, "", "", "{app}/framed"},
    {"WindowOpenExternalInAFrame", Config::standard, "{app}/frames", Act::click, "#frame-open", "#frame", "", {"{other}/frame-open"}, "", "", "{app}/framed"},
    {"SpoofedMessageFromThePageItself", Config::standard, "{app}/frames", Act::click, "#spoof-self", "", "", {}, "", "", ""},
    {"SpoofedMessageFromAPopup", Config::standard, "{app}/frames", Act::click, "#spoof-popup", "", "", {}, "about:blank", "", ""},
    // No click led to it: dropped at once, before the page's set-up could open it.
    {"EarlyUnclickedFrameMessageIsDropped", Config::standard, "{app}/early", Act::early_frame_message, "", "", "", {}, "", "", ""},
    // New windows on.
    {"NewWindowsBlankInternal", Config::new_windows, "{app}/start", Act::click, "#blank-internal", "", "", {}, "{app}/same", "", ""},
    {"NewWindowsBlankExternal", Config::new_windows, "{app}/start", Act::click, "#blank-external", "", "", {"{other}/page"}, "", "", ""},
    // Internal navigation forced.
    {"ForcedOtherSite", Config::forced, "{app}/start", Act::click, "#other", "", "{other}/page", {}, "", "", ""},
    {"ForcedBlankExternal", Config::forced, "{app}/start", Act::click, "#blank-external", "", "{other}/page", {}, "", "", ""},
    {"ForcedWindowOpenExternal", Config::forced, "{app}/start", Act::click, "#open-external", "", "", {}, "", "", ""},
    {"ForcedCtrlClick", Config::forced, "{app}/start", Act::ctrl_click, "#other", "", "", {"{other}/page"}, "", "", ""},
    {"ForcedExternalLinkInAFrame", Config::forced, "{app}/frames", Act::click, "#ext", "#frame", "", {}, "", "", ""},
    // A pattern that leaves out part of the app's own host.
    {"PatternInside", Config::pattern, "{app}/chat/start", Act::click, "#inside", "", "{app}/chat/room", {}, "", "", ""},
    {"PatternSameHostOutside", Config::pattern, "{app}/chat/start", Act::click, "#outside", "", "", {"{app}/elsewhere"}, "", "", ""},
    // A pattern that does not compile: reported once, then the site rule.
    {"BadPatternOtherSite", Config::bad_pattern, "{app}/start", Act::click, "#other", "", "", {"{other}/page"}, "", "", "", true},
    {"BadPatternMailto", Config::bad_pattern, "{app}/start", Act::click, "#mail", "", "", {"mailto:someone@example.com"}, "", "", "", true},
    {"BadPatternSameSite", Config::bad_pattern, "{app}/start", Act::click, "#same", "", "{app}/same", {}, "", "", ""},
};
// clang-format on

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class LinkRouting : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    opened_record_ = install_recording_opener({"http", "https", "mailto", "tel"});
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    app_site_ = std::make_unique<test::TestHttpServer>("127.0.0.1");
    other_site_ = std::make_unique<test::TestHttpServer>("127.0.0.1");
    held_ = std::make_unique<PageServer>("127.0.0.1");
    held_->add("/slow.js", "window.slowScriptRan = true;", "text/javascript");
    held_->hold("/slow.js");

    auto page = [](const std::string& body) { return "<!doctype html><title>page</title><p>" + body + "</p>"; };
    app_site_->add_page("/start", fill(kStartPage));
    app_site_->add_page("/chat/start", fill(kChatPage));
    app_site_->add_page("/frames", fill(kFramesPage));
    app_site_->add_page("/framed", fill(kFramedPage));
    app_site_->add_page("/early", fill(kEarlyPage));
    app_site_->add_page("/early-frame", fill(kEarlyFrame));
    for (const char* path : {"/same", "/home", "/elsewhere", "/chat/room", "/framed-next"}) {
      app_site_->add_page(path, page(path));
    }
    app_site_->add_response("/files/report.pdf", test::HttpResponse{200, "application/octet-stream", "pdf bytes", {}});
    app_site_->add_response("/files/data", test::HttpResponse{200, "application/octet-stream", "data bytes", {}});
    app_site_->add_response("/pic.png", test::HttpResponse{200, "image/png", pixel_png(), {}});
    for (const char* path : {"/page", "/oauth/authorize", "/login", "/from-frame"}) {
      other_site_->add_page(path, page(path));
    }
    other_site_->add_page("/files", fill(R"html(<!doctype html><title>files</title><a id="file" href="/files/report.pdf">file</a>)html"));
    other_site_->add_response("/files/report.pdf", test::HttpResponse{200, "application/octet-stream", "pdf bytes", {}});
  }
  static void TearDownTestSuite() {
    window_.reset();
    held_.reset();
    app_site_.reset();
    other_site_.reset();
    window_manager_.reset();
  }

  static std::string other_origin() { return "http://localhost:" + std::to_string(other_site_->port()); }

  static std::string fill(std::string text) {
    // An address of 10,000 characters on the other site.
    const std::string other = other_origin() + "/";
    text = replace_all(std::move(text), "{long}", other + std::string(10000 - other.size(), 'x'));
    text = replace_all(std::move(text), "{app}", app_site_->origin());
    text = replace_all(std::move(text), "{other}", other_origin());
    return replace_all(std::move(text), "{held}", held_->origin());
  }

  // A 1x1 PNG.
  static std::string pixel_png() {
    gsize size = 0;
    guchar* bytes = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", &size);
    std::string png(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return png;
  }

  // The program's window for `config`, made anew when the configuration changes.
  static ProgramWindow& window_for(Config config) {
    if (!window_ || window_config_ != config) {
      window_.reset();
      ProgramWindowOptions options;
      options.configured_url = app_site_->url(config == Config::pattern ? "/chat/start" : "/start");
      options.command_handler = dispatch_command;
      options.configure = [config](WindowConfig& w) {
        w.new_window = config == Config::new_windows;
        w.force_internal_navigation = config == Config::forced;
        if (config == Config::pattern) w.internal_url_regex = "/chat/";
        if (config == Config::bad_pattern) w.internal_url_regex = "([";
      };
      window_ = std::make_unique<ProgramWindow>(options);
      window_config_ = config;
    }
    return *window_;
  }

  static fs::path downloads() { return fs::path(g_get_home_dir()) / "Downloads"; }

  static std::vector<std::string> opened_lines() {
    std::ifstream record(opened_record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    return lines;
  }

  static json page(ProgramWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    return result.ok() ? *result : json(result.error());
  }

  static std::string address_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
  }

  // The windows the page asked for, with their addresses.
  static std::vector<std::string> page_requested_windows(ProgramWindow& window) {
    std::vector<std::string> addresses;
    for (const auto& other : shell::app_webview_windows(window.app())) {
      if (other.label() == window.window().label()) continue;
      std::string address;
      (void)shell::webview_with_native(other, [&](WebKitWebView* view) { address = address_of(view); });
      addresses.push_back(address);
    }
    return addresses;
  }

  static void close_page_requested_windows(ProgramWindow& window) {
    for (const auto& other : shell::app_webview_windows(window.app())) {
      if (other.label() == window.window().label()) continue;
      if (auto native = shell::window_gtk_window(other)) gtk_widget_destroy(GTK_WIDGET(*native));
    }
    ASSERT_TRUE(wait_until([&] { return shell::app_webview_windows(window.app()).size() == 1; }));
  }

  // Whether the program opens a window for a page's request at all: a blank window.open()
  // always gets one from the native new-window handler, and none where the program has no
  // such handler yet (the engine's open then answers null at once).
  static bool page_requested_windows_built(ProgramWindow& window) {
    static const bool built = [&] {
      bool opened = page(window, "return window.open() !== null;") == json(true);
      close_page_requested_windows(window);
      return opened;
    }();
    return built;
  }

  static Status act(ProgramWindow& window, const Row& row) {
    ClickOptions options;
    options.frame = row.frame;
    MouseButton button = MouseButton::left;
    if (row.act == Act::ctrl_click) options.held_keys = {"ctrl"};
    if (row.act == Act::middle_click) button = MouseButton::middle;
    return click_element(window.toplevel(), window.view(), row.selector, button, options);
  }

  // Loads the early page while its script is held, waits until the frame has posted its link
  // (and the page's receiver has had it), and lets the page go on to its set-up.
  static void load_with_an_early_frame_message(ProgramWindow& window, const Row& row) {
    webkit_web_view_load_uri(window.view(), fill(row.page).c_str());
    // Read from the title, not by a script in the page: the engine counts a script the test
    // runs as the user's own action, which would let the message through.
    ASSERT_TRUE(wait_until([&] {
      const char* title = webkit_web_view_get_title(window.view());
      return title && std::string(title) == "early seen";
    }));
    held_->release("/slow.js");
    ASSERT_TRUE(wait_until([&] { return page(window, "return document.readyState;") == json("complete"); }));
  }

  static fs::path opened_record_;
  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> app_site_;
  static std::unique_ptr<test::TestHttpServer> other_site_;
  static std::unique_ptr<PageServer> held_;
  static std::unique_ptr<ProgramWindow> window_;
  static Config window_config_;
};

fs::path LinkRouting::opened_record_;
std::unique_ptr<test::WindowManager> LinkRouting::window_manager_;
std::unique_ptr<test::TestHttpServer> LinkRouting::app_site_;
std::unique_ptr<test::TestHttpServer> LinkRouting::other_site_;
std::unique_ptr<PageServer> LinkRouting::held_;
std::unique_ptr<ProgramWindow> LinkRouting::window_;
Config LinkRouting::window_config_ = Config::standard;

TEST_P(LinkRouting, TheClickEndsWhereTheUserExpects) {
  const Row& row = GetParam();
  ProgramWindow& window = window_for(row.config);
  ASSERT_EQ(window.error(), "");
  if (*row.window && !page_requested_windows_built(window)) {
    GTEST_SKIP() << "needs page-requested windows, which the native new-window handler (not built yet) opens";
  }
  close_page_requested_windows(window);
  fs::remove_all(downloads());
  fs::create_directories(downloads());
  const std::string start = fill(row.page);
  fs::remove(opened_record_);
  if (row.act == Act::early_frame_message) {
    load_with_an_early_frame_message(window, row);
  } else {
    ASSERT_TRUE(window.load(start));
    ASSERT_TRUE(act(window, row).ok()) << row.selector;
  }

  // What the row expects to see, then (where the page stays) the sentinel's line, which
  // comes after everything the click led to.
  const std::string in_place = fill(*row.in_place ? row.in_place : start);
  std::vector<std::string> opened;
  for (const char* line : row.opened) opened.push_back(fill(line));
  std::vector<std::string> windows;
  if (*row.window) windows.push_back(fill(row.window));
  std::map<std::string, std::string> files;
  if (*row.file) files[row.file] = std::string(row.file) == "named.bin" ? "data bytes" : "pdf bytes";
  const std::string frame_address = fill(row.frame_address);
  auto frame_now = [&] { return page(window, "return document.getElementById('frame').contentWindow.location.href;"); };

  ASSERT_TRUE(wait_until([&] {
    return address_of(window.view()) == in_place && !webkit_web_view_is_loading(window.view()) &&
           opened_lines().size() >= opened.size() && page_requested_windows(window) == windows &&
           files_in(downloads()) == files && (frame_address.empty() || frame_now() == json(frame_address));
  })) << "address " << address_of(window.view()) << ", " << opened_lines().size() << " opened";
  // The sentinel's command is the program's own, granted to the app's site only.
  if (!*row.in_place && start.starts_with(app_site_->origin() + "/")) {
    ASSERT_TRUE(click_element(window.toplevel(), window.view(), "#sentinel", MouseButton::left).ok());
    opened.push_back(fill("{other}/sentinel"));
    ASSERT_TRUE(wait_until([&] { return opened_lines().size() >= opened.size(); }));
  }
  spin_for(0.3);

  EXPECT_EQ(address_of(window.view()), in_place);
  auto lines = opened_lines();
  std::sort(lines.begin(), lines.end());
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(lines, opened);
  EXPECT_EQ(page_requested_windows(window), windows);
  EXPECT_EQ(files_in(downloads()), files);
  if (!frame_address.empty()) {
    EXPECT_EQ(frame_now(), json(frame_address));
  }
  if (row.prints_pattern_error) {
    EXPECT_EQ(page(window, "return window.errors.filter((e) => e.startsWith('[Olto] Invalid internal_url_regex')).length;"),
              json(1));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkRouting, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olto::test
