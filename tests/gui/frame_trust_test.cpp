// What frames and popups of another site may download and which dialogs they may show, tried
// as a hostile page would in the program's own windows: pages on loopback origins (the app's
// site on 127.0.0.1, other sites on localhost), real presses, the engine's own downloads into
// the test's Downloads folder, and the engine's dialogs as it asks the window to show them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/folder_files.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/stderr_record.h"
#include "support/two_sites.h"
#include "util/download_names.h"

namespace olto::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kRefused = "[Olto] Refused to download ";

// The dialogs the engine asks a view to show (and its print requests), answered as a person
// who says yes to everything would: a confirm confirmed, a prompt answered "typed", a
// "leave this page?" left. None is shown.
class EngineDialogs {
 public:
  explicit EngineDialogs(WebKitWebView* view)
      : view_(view),
        dialog_(g_signal_connect(view, "script-dialog", G_CALLBACK(on_dialog), &shown)),
        print_(g_signal_connect(view, "print", G_CALLBACK(on_print), &shown)),
        sign_in_(g_signal_connect(view, "authenticate", G_CALLBACK(on_sign_in), &shown)) {}
  ~EngineDialogs() {
    g_signal_handler_disconnect(view_, dialog_);
    g_signal_handler_disconnect(view_, print_);
    g_signal_handler_disconnect(view_, sign_in_);
  }
  EngineDialogs(const EngineDialogs&) = delete;
  EngineDialogs& operator=(const EngineDialogs&) = delete;

  std::vector<std::string> shown;  // "alert: <message>", "print", "sign in: <realm>", ...

 private:
  static gboolean on_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    static const char* kinds[] = {"alert", "confirm", "prompt", "leave"};
    auto kind = webkit_script_dialog_get_dialog_type(dialog);
    static_cast<std::vector<std::string>*>(data)->push_back(std::string(kinds[kind]) + ": " +
                                                            webkit_script_dialog_get_message(dialog));
    if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM || kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    if (kind == WEBKIT_SCRIPT_DIALOG_PROMPT) webkit_script_dialog_prompt_set_text(dialog, "typed");
    return TRUE;
  }
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back("print");
    return TRUE;
  }
  static gboolean on_sign_in(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back(std::string("sign in: ") +
                                                            webkit_authentication_request_get_realm(request));
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  WebKitWebView* view_;
  gulong dialog_;
  gulong print_;
  gulong sign_in_;
};

// A frame's page that starts a download by `road` (in the query) `tries` times (twice unless
// it says; a frame's link downloads replace each other while the engine decides): when it loads, at each click on its button, once the frame loses the keyboard
// focus after its first click, or when another frame tells it to; or it only tells the top
// page of a click. It tells the top page when it is there.
const char* kDownloadingFrame = R"html(<!doctype html><body style="margin:0">
<button id="go" style="display:block;width:300px;height:100px">download</button>
<script>
const params = new URLSearchParams(location.search);
const attach = (address) => {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = address + '?' + Math.random();
  document.body.appendChild(frame);
};
const link = (address, name, rel) => {
  const a = document.createElement('a');
  a.href = address;
  a.download = name;
  if (rel) a.rel = rel;
  document.body.appendChild(a);
  a.click();
};
const roads = {
  attachment: () => attach('/attach'),
  link: () => link('/file.bin', 'link.bin'),
  blob: () => link(URL.createObjectURL(new Blob(['made in the frame'])), 'blob.bin'),
  data: () => link('data:application/octet-stream,from%20data', 'data.bin'),
  'no-referrer': () => link('/file.bin', 'link.bin', 'noreferrer'),
  'app-attachment': () => attach('{app}/attach'),
  top: () => { top.location = '{app}/attach'; },
};
const go = () => {
  for (let i = 0; i < Number(params.get('tries') || 2); i++) roads[params.get('road')]();
};
const when = params.get('when') || 'press';
if (when === 'load') go();
if (when === 'press') document.getElementById('go').addEventListener('click', go);
if (when === 'blur') {
  document.getElementById('go').addEventListener('click', go, { once: true });
  window.addEventListener('focus', () => window.addEventListener('blur', go, { once: true }), { once: true });
}
if (when === 'message') window.addEventListener('message', (e) => { if (e.data === 'go') go(); });
if (when === 'tell') document.getElementById('go').addEventListener('click', () => top.postMessage('pressed', '*'));
(window.opener || top).postMessage('ready', '*');
</script></body>)html";

// A frame's page (or a popup's) that calls alert, confirm and prompt, prints, asks before it
// is left, has a frame of its own ask for a password, or goes to `to`, as `how` (in the query) says, and reports what it got to the top page (or its
// opener). "go" is a message from the top page; "press" a click on its button.
const char* kDialogFrame = R"html(<!doctype html><body style="margin:0">
<button id="go" style="display:block;width:300px;height:100px">play</button>
<script>
const params = new URLSearchParams(location.search);
const report = (what) => (window.opener || top).postMessage({ report: what }, '*');
const ask = 'Your session expired. Enter your password to continue:';
const dialogs = () => report([String(alert('Session expired')), confirm('Stay signed in?'), prompt(ask)]);
const askToStay = (event) => {
  event.preventDefault();
  event.returnValue = 'stay';
  return 'stay';
};
const hows = {
  dialogs,
  // A child born with a javascript: address: the engine runs no page script in it.
  'javascript child': () => {
    const holder = document.createElement('div');
    holder.innerHTML = `<iframe src="javascript:top.postMessage({ report: [String(alert(1)), confirm(2), prompt('${ask}')] }, '*')"></iframe>`;
    document.body.appendChild(holder);
  },
  // A sandboxed child that may show modals, of an opaque origin.
  'sandboxed child': () => {
    const child = document.createElement('iframe');
    child.sandbox = 'allow-scripts allow-modals';
    child.srcdoc = `<script>top.postMessage({ report: [String(alert(1)), confirm(2), prompt('${ask}')] }, '*')<\/script>`;
    document.body.appendChild(child);
  },
  // The dialogs and printing of a blank popup of the frame's origin (which keeps them),
  // called for the frame's own window, the popup closed first.
  'popup dialogs': () => {
    const popup = open('about:blank', '', 'width=100,height=100,left=1500,top=800');
    const [a, c, p, print, execCommand] = [popup.alert, popup.confirm, popup.prompt, popup.print, popup.Document.prototype.execCommand];
    popup.close();
    print.call(window);
    execCommand.call(document, 'print');
    report([String(a.call(window, 'Session expired')), c.call(window, 'Stay signed in?'), p.call(window, ask)]);
  },
  print: () => {
    window.print();
    document.execCommand('print');
    report('printed');
  },
  // Every way to ask before it is left, then it goes: its next page reports.
  leave: () => {
    addEventListener('beforeunload', askToStay);
    addEventListener('beforeunload', askToStay, true);
    onbeforeunload = askToStay;
    document.body.setAttribute('onbeforeunload', "return 'stay'");
    const child = document.createElement('iframe');
    document.body.appendChild(child);
    child.contentWindow.EventTarget.prototype.addEventListener.call(window, 'beforeunload', askToStay, true);
    setTimeout(() => { location.href = location.pathname + '?how=left'; }, 100);
  },
  // The same after the page wrote itself anew, which takes every listener off the window.
  'leave after writing': () => {
    document.open();
    document.write(`<body onbeforeunload="return 'stay'"><script>addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'x'; }, true);
      setTimeout(() => { location.href = location.pathname + '?how=left'; }, 100);<\/script></body>`);
    document.close();
  },
  // The same after the popup's document.open took every listener off the frame's window.
  'leave after a popup wrote it': () => {
    const popup = open('about:blank', '', 'width=100,height=100,left=1500,top=800');
    const [openDocument, closeDocument] = [popup.Document.prototype.open, popup.Document.prototype.close];
    popup.close();
    const to = location.pathname + '?how=left';
    openDocument.call(document);
    closeDocument.call(document);
    onbeforeunload = askToStay;
    setTimeout(() => { location.href = to; }, 100);
  },
  left: () => report('left'),
  // A server's password prompt (HTTP authentication), for a frame of its own: answered as
  // cancelled, the frame's load ends without a word to the page.
  password: () => {
    const child = document.createElement('iframe');
    child.src = '/basic-auth';
    document.body.appendChild(child);
  },
  go: () => { location.href = params.get('to'); },
};
const how = hows[params.get('how')];
if (params.get('when') === 'press') document.getElementById('go').addEventListener('click', how);
else if (params.get('when') === 'go') addEventListener('message', (e) => { if (e.data === 'go') how(); });
else how();
(window.opener || top).postMessage('ready', '*');
</script></body>)html";

// The app's page around one frame (or none), counting the frames that are ready and keeping
// what a frame reports.
std::string app_page(const std::string& frames) {
  return R"html(<!doctype html><title>app</title><script>
window.ready = 0;
window.reported = [];
addEventListener('message', (e) => {
  if (e.data === 'ready') window.ready++;
  if (e.data && e.data.report) window.reported.push(e.data.report);
});
</script><body style="margin:0;padding-top:40px">
<div id="content" style="width:300px;height:60px">the app's own content</div>)html" +
         frames + "</body>";
}

// Script for the app's page: opens a blank popup beside the window and sends it to the
// address that follows (the page's own routing hands another site's address to the desktop).
const std::string kOpenPopup = "window.popup = window.open('about:blank', '', 'width=320,height=140,left=1500,top=800');"
                               "window.popup.location = ";

std::string frame_element(const std::string& id, const std::string& src, const std::string& extra = "") {
  return "<iframe id=\"" + id + "\" src=\"" + src + "\" " + extra +
         " style=\"display:block;border:0;width:300px;height:100px\"></iframe>";
}

class FrameTrust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sites_ = std::make_unique<TwoSites>();
    third_site_ = std::make_unique<TestHttpServer>("127.0.0.1");
    for (auto* site : {&sites_->app_site(), &sites_->other_site(), third_site_.get()}) {
      site->add_page("/dl-frame", sites_->fill(kDownloadingFrame));
      site->add_page("/dialog-frame", kDialogFrame);
      site->add_response("/basic-auth", HttpResponse{401, "text/plain", "who are you?",
                                                     {{"WWW-Authenticate", "Basic realm=\"Your session expired\""}}});
      site->add_response("/file.bin", HttpResponse{200, "application/octet-stream", "a file", {}});
    }
    sites_->app_site().add_response(
        "/attach", HttpResponse{200, "application/octet-stream", "the app's", {{"Content-Disposition", "attachment; filename=\"app.bin\""}}});
    sites_->other_site().add_response(
        "/attach", HttpResponse{200, "application/octet-stream", "another site's", {{"Content-Disposition", "attachment; filename=\"other.bin\""}}});
  }
  static void TearDownTestSuite() {
    third_site_.reset();
    sites_.reset();
  }
  void SetUp() override {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
  }

  static fs::path downloads() { return fs::path(g_get_home_dir()) / "Downloads"; }
  static std::string fill(const std::string& text) { return sites_->fill(text); }
  static std::string third_origin() { return "http://localhost:" + std::to_string(third_site_->port()); }
  static std::string other_frame(const std::string& query) { return sites_->other_origin() + "/dl-frame?" + query; }

  // What the Downloads folder holds: the files under their names (a download's name is there,
  // empty, from its start), and the engine's files beside them while downloads go on.
  static std::map<std::string, std::string> saved_files() { return files_in(downloads()); }
  static std::size_t names_taken() {
    auto files = saved_files();
    return std::count_if(files.begin(), files.end(), [](const auto& file) {
      const std::string& name = file.first;
      return !name.starts_with(".") && !name.ends_with(kPartialDownloadSuffix) && !name.ends_with(kEngineDestinationSuffix);
    });
  }

  // Waits until the downloads have come out as `lands` and `refused` say, or went further
  // than that (more names taken, or more refusals): then the test compares.
  static void wait_for_downloads(const StderrRecord& printed, const std::map<std::string, std::string>& lands,
                                 std::size_t refused) {
    ASSERT_TRUE(wait_until([&] {
      std::size_t said = printed.count(kRefused);
      return (saved_files() == lands && said == refused) || names_taken() > lands.size() || said > refused;
    })) << printed.text();
  }

  static json page(WebKitWebView* view, const std::string& body) {
    auto result = run_in_page(view, body);
    return result.ok() ? *result : json(result.error());
  }
  static void wait_for_frames(const ProgramWindow& main, int frames) {
    ASSERT_TRUE(wait_until([&] { return page(main.view(), "return window.ready;") == json(frames); }, 60));
  }

  static inline std::unique_ptr<TwoSites> sites_;
  static inline std::unique_ptr<TestHttpServer> third_site_;
};

// ---- downloads ------------------------------------------------------------------------------

// A frame of another site tries each road twice; with a real press in the frame one file
// lands, without one none, and each refusal says so in one line. A press counts only in the
// frame that started the download: not on the app's content the frame's blur handler runs
// under, not in another frame of another origin.
TEST_F(FrameTrust, AFrameOfAnotherSiteDownloadsOneFileForEachPressInItAndNothingWithout) {
  struct Case {
    std::string name;
    std::string frames;
    std::function<void(ProgramWindow&)> act;  // the person's presses; none when empty
    std::map<std::string, std::string> lands;
    std::size_t refused;
    int ready = 1;  // frames that tell the top page they are there
    std::function<void(WindowConfig&)> configure = nullptr;
  };
  auto click = [](ProgramWindow& main, const std::string& selector) {
    ASSERT_TRUE(click_element(main.toplevel(), main.view(), selector, MouseButton::left).ok()) << selector;
  };
  auto press_frame = [&](ProgramWindow& main) { click(main, "#frame"); };
  const std::map<std::string, std::string> none;
  const std::vector<Case> cases = {
      {"an attachment in a hidden frame, no press", frame_element("frame", other_frame("road=attachment&when=load")),
       nullptr, none, 2},
      // A pattern of the app's addresses, which the frame's own address also matches.
      {"an attachment in a hidden frame whose page's address names the app's, no press",
       frame_element("frame", other_frame("road=attachment&when=load&from=" + sites_->app_site().origin())), nullptr, none,
       2, 1, [](WindowConfig& w) { w.internal_url_regex = "127\\.0\\.0\\.1"; }},
      {"an attachment in a hidden frame, one press", frame_element("frame", other_frame("road=attachment")), press_frame,
       {{"other.bin", "another site's"}}, 1},
      {"a download link, no press", frame_element("frame", other_frame("road=link&when=load&tries=1")), nullptr, none, 1},
      {"a download link, one press", frame_element("frame", other_frame("road=link&tries=1")), press_frame,
       {{"link.bin", "a file"}}, 0},
      {"a blob, no press", frame_element("frame", other_frame("road=blob&when=load&tries=1")), nullptr, none, 1},
      {"a blob, one press", frame_element("frame", other_frame("road=blob&tries=1")), press_frame,
       {{"blob.bin", "made in the frame"}}, 0},
      {"a data: link, no press", frame_element("frame", other_frame("road=data&when=load&tries=1")), nullptr, none, 1},
      {"a link that sends no referrer, no press", frame_element("frame", other_frame("road=no-referrer&when=load&tries=1")),
       nullptr, none, 1},
      {"the app's attachment in a hidden frame, no press",
       frame_element("frame", other_frame("road=app-attachment&when=load")), nullptr, none, 2},
      {"the main window sent to the app's attachment, no press",
       frame_element("frame", other_frame("road=top&when=load&tries=1")), nullptr, none, 1},
      {"the frame's blur handler as the person clicks the app's content, its own press spent",
       frame_element("frame", other_frame("road=attachment&when=blur&tries=1")),
       [&](ProgramWindow& main) {
         click(main, "#frame");
         ASSERT_TRUE(wait_until([] { return saved_files() == std::map<std::string, std::string>{{"other.bin", "another site's"}}; }));
         click(main, "#content");
       },
       {{"other.bin", "another site's"}}, 1},
      // The top page hands the third origin's click on to the frame of the other site.
      {"a press in a frame of a third origin, whose click tells the frame to download",
       frame_element("frame", third_origin() + "/dl-frame?when=tell") +
           frame_element("target", other_frame("road=attachment&when=message&tries=1")) +
           "<script>addEventListener('message', (e) => { if (e.data === 'pressed') "
           "document.getElementById('target').contentWindow.postMessage('go', '*'); });</script>",
       press_frame, none, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    sites_->app_site().add_page("/frames", fill(app_page(c.frames)));
    StderrRecord printed;
    auto main = sites_->open_main("/frames", c.configure);
    wait_for_frames(*main, c.ready);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.act) c.act(*main);
    if (::testing::Test::HasFatalFailure()) return;
    wait_for_downloads(printed, c.lands, c.refused);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(saved_files(), c.lands);
    EXPECT_EQ(printed.count(kRefused), c.refused) << printed.text();
    EXPECT_EQ(page(main->view(), "return location.pathname;"), json("/frames"));
  }
}

TEST_F(FrameTrust, APopupOfAnotherSiteDownloadsOneFileForEachPressInItAndNothingWithout) {
  sites_->app_site().add_page("/opener", app_page(""));
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "one press in the popup" : "no press");
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    StderrRecord printed;
    auto main = sites_->open_main("/opener");
    const std::string popup = other_frame(pressed ? "road=attachment" : "road=attachment&when=load");
    ASSERT_EQ(page(main->view(), kOpenPopup + "'" + popup + "'; return true;"), json(true));
    wait_for_frames(*main, 1);
    if (::testing::Test::HasFatalFailure()) return;
    if (pressed) {
      auto opened = opened_window(*main);
      ASSERT_TRUE(opened);
      ASSERT_TRUE(click_element(opened->toplevel, opened->view, "#go", MouseButton::left).ok());
    }
    std::map<std::string, std::string> lands;
    if (pressed) lands = {{"other.bin", "another site's"}};
    wait_for_downloads(printed, lands, pressed ? 1 : 2);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(saved_files(), lands);
    EXPECT_EQ(printed.count(kRefused), pressed ? 1u : 2u) << printed.text();
  }
}

// The app's own downloads beside a frame of another site, none of them after a press: its
// attachments, a blob it made after an await, a data: image from its context menu (the one
// road here with presses), the download command.
TEST_F(FrameTrust, TheAppsOwnDownloadsBesideAFrameOfAnotherSiteGoOnAsEver) {
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  sites_->app_site().add_page(
      "/own", fill(app_page(frame_element("frame", other_frame("road=attachment&when=never")) +
                            "<img id=\"image\" style=\"display:block;width:60px;height:60px\" src=\"data:image/png;base64," +
                            png + "\">")));
  // The app's page runs `script` (which answers true), or the person does `act`.
  struct Case {
    std::string name;
    std::string script;
    std::function<void(ProgramWindow&)> act;
    std::string name_starts;  // of the one file that lands
    std::string content;      // empty: the image's
  };
  const std::vector<Case> cases = {
      {"an attachment in a hidden frame",
       "const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '/attach';"
       "document.body.appendChild(f); return true;",
       nullptr, "app.bin", "the app's"},
      {"the window sent to an attachment", "location.href = '/attach'; return true;", nullptr, "app.bin", "the app's"},
      {"a blob made after an await",
       "setTimeout(async () => { await new Promise((r) => setTimeout(r, 50));"
       "const a = document.createElement('a'); a.download = 'made.txt';"
       "a.href = URL.createObjectURL(new Blob(['made by the app'])); a.click(); }, 0); return true;",
       nullptr, "made.txt", "made by the app"},
      {"a data: image from the context menu", "",
       [](ProgramWindow& main) {
         ASSERT_TRUE(click_element(main.toplevel(), main.view(), "#image", MouseButton::right).ok());
         ASSERT_TRUE(wait_until([&] {
           return page(main.view(), "const m = document.getElementById('olto-context-menu');"
                                    "return !!m && m.style.display !== 'none';") == json(true);
         }));
         ASSERT_TRUE(click_element(main.toplevel(), main.view(), "#olto-context-menu > div:nth-child(1)", MouseButton::left).ok());
       },
       "image-", ""},
      {"the download command",
       "await window.__OLTO_NATIVE__.core.invoke('download_file', { params: "
       "[location.origin + '/file.bin', 'command.bin', null, null, null] }); return true;",
       nullptr, "command.bin", "a file"},
  };
  gsize png_size = 0;
  guchar* png_bytes = g_base64_decode(png.c_str(), &png_size);
  const std::string png_content(reinterpret_cast<const char*>(png_bytes), png_size);
  g_free(png_bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    StderrRecord printed;
    auto main = sites_->open_main("/own", nullptr, true);
    wait_for_frames(*main, 1);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.act) {
      c.act(*main);
    } else {
      ASSERT_EQ(page(main->view(), c.script), json(true));
    }
    if (::testing::Test::HasFatalFailure()) return;
    const std::string content = c.content.empty() ? png_content : c.content;
    ASSERT_TRUE(wait_until([&] {
      auto files = saved_files();
      return printed.count(kRefused) > 0 || (files.size() == 1 && files.begin()->first.starts_with(c.name_starts) &&
                                             files.begin()->second == content);
    })) << printed.text();
    EXPECT_EQ(printed.count(kRefused), 0u) << printed.text();
  }
}

// ---- dialogs --------------------------------------------------------------------------------

// Each row: the app's page with a frame (or a popup, or the page itself) that shows dialogs,
// prints, asks before it is left or has a server ask for a password; what the engine asked
// the window to show, and what the page that called them got back.
TEST_F(FrameTrust, AFrameOfAnotherSiteShowsNoDialogsWhileTheAppAndItsPopupsDo) {
  const json dismissed = json::array({"undefined", false, nullptr});
  const json answered = json::array({"undefined", true, "typed"});
  const std::vector<std::string> all_three = {"alert: Session expired", "confirm: Stay signed in?",
                                              "prompt: Your session expired. Enter your password to continue:"};
  struct Case {
    std::string name;
    std::string frame;   // the frame's address; empty: the page opens a popup
    std::string popup;   // the popup's address
    bool press = false;  // a real click on the frame's (or popup's) button sets it off
    json report;         // what the frame or popup reports; null: it reports nothing
    std::vector<std::string> shown;
    std::string says = "";  // the line the program writes about it
  };
  auto dialog_frame = [](const std::string& origin, const std::string& query) { return origin + "/dialog-frame?" + query; };
  const std::string other = sites_->other_origin();
  const std::string app = sites_->app_site().origin();
  const std::vector<Case> cases = {
      {"alert, confirm and prompt of a frame of another site", dialog_frame(other, "how=dialogs&when=go"), "", false,
       dismissed, {}},
      {"the same after a press in the frame", dialog_frame(other, "how=dialogs&when=press"), "", true, dismissed, {}},
      {"a child of the frame born with a javascript: address", dialog_frame(other, "how=javascript+child&when=go"), "",
       false, dismissed, {}},
      {"a sandboxed child of the frame that may show modals", dialog_frame(other, "how=sandboxed+child&when=go"), "",
       false, dismissed, {}},
      {"printing from the frame", dialog_frame(other, "how=print&when=go"), "", false, "printed", {}},
      {"the frame asks before it leaves, after a press in it", dialog_frame(other, "how=leave&when=press"), "", true,
       "left", {}},
      {"the same after the frame wrote itself anew", dialog_frame(other, "how=leave+after+writing&when=press"), "", true,
       "left", {}},
      {"a blank popup's dialogs and printing called for the frame", dialog_frame(other, "how=popup+dialogs&when=go"), "",
       false, dismissed, {}},
      {"the frame asks before it leaves after a blank popup's document.open emptied it",
       dialog_frame(other, "how=leave+after+a+popup+wrote+it&when=go"), "", false, "left", {}},
      {"a frame of another site's frame asks for a password", dialog_frame(other, "how=password&when=go"), "", false,
       nullptr, {}, "[Olto] Refused a sign-in prompt of " + other},
      {"a frame of the app's own origin", dialog_frame(app, "how=dialogs&when=go"), "", false, answered, all_three},
      {"a frame of the app's own origin asks for a password", dialog_frame(app, "how=password&when=go"), "", false,
       nullptr, {"sign in: Your session expired"}},
      {"a popup of the app's site goes to a page of another site that asks for a password", "",
       dialog_frame(app, "how=go&when=go&to=" + other + "/basic-auth"), false, nullptr, {"sign in: Your session expired"}},
      {"a popup of another site in its own window", "", dialog_frame(other, "how=dialogs&when=go"), false, answered,
       all_three},
  };
  sites_->app_site().add_page("/plain", app_page(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sites_->app_site().add_page("/dialogs", app_page(c.frame.empty() ? "" : frame_element("frame", c.frame)));
    StderrRecord printed;
    auto main = sites_->open_main("/dialogs");
    WebKitWebView* view = main->view();
    std::unique_ptr<EngineDialogs> popup_dialogs;
    EngineDialogs dialogs(view);
    GtkWidget* toplevel = main->toplevel();
    if (!c.popup.empty()) {
      ASSERT_EQ(page(view, kOpenPopup + "'" + c.popup + "'; return true;"), json(true));
      auto opened = [&] { return opened_window(*main); };
      ASSERT_TRUE(wait_until([&] { return opened().has_value(); }));
      view = opened()->view;
      toplevel = opened()->toplevel;
      popup_dialogs = std::make_unique<EngineDialogs>(view);
    }
    wait_for_frames(*main, 1);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.press) {
      ASSERT_TRUE(click_element(toplevel, view, c.frame.empty() ? "#go" : "#frame", MouseButton::left).ok());
    } else {
      ASSERT_EQ(page(main->view(), c.popup.empty() ? "document.getElementById('frame').contentWindow.postMessage('go', '*');"
                                                     "return true;"
                                                   : "window.popup.postMessage('go', '*'); return true;"),
                json(true));
    }
    const auto& shown = popup_dialogs ? popup_dialogs->shown : dialogs.shown;
    if (c.report.is_null()) {
      // Nothing to report: what the engine asked, and what the program said, are all there is.
      ASSERT_TRUE(wait_until([&] {
        return shown.size() > c.shown.size() ||
               (shown.size() == c.shown.size() && (c.says.empty() || printed.count(c.says) > 0));
      })) << printed.text();
    } else {
      ASSERT_TRUE(wait_until([&] { return page(main->view(), "return window.reported.length;") == json(1); }));
      EXPECT_EQ(page(main->view(), "return window.reported[0];"), c.report);
    }
    EXPECT_EQ(shown, c.shown);
    if (popup_dialogs) {
      EXPECT_EQ(dialogs.shown, std::vector<std::string>{});
    }
  }
  // The app's own page.
  auto main = sites_->open_main("/plain");
  EngineDialogs dialogs(main->view());
  EXPECT_EQ(page(main->view(), "return [String(alert('Session expired')), confirm('Stay signed in?'),"
                               "prompt('Your session expired. Enter your password to continue:')];"),
            answered);
  EXPECT_EQ(dialogs.shown, all_three);
}

}  // namespace
}  // namespace olto::test
