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

#include "app/window.h"
#include "shell/paths.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/folder_files.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/stderr_record.h"
#include "support/two_sites.h"
#include "util/download_names.h"
#include "util/url.h"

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
if (params.get('nest')) {
  const nested = document.createElement('iframe');
  nested.src = params.get('nest');
  document.body.appendChild(nested);
}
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
// A window of the frame's own origin that keeps the engine's dialogs: a popup of its site,
// opened with the person's press as a sign-in is (the frame gets null from window.open), that hands itself
// back in a message.
const withPopup = (use) => {
  let used = false;
  addEventListener('message', (e) => {
    if (e.data !== 'here' || used) return;
    used = true;
    use(e.source);
  });
  open(location.pathname + '?how=hand+back', 'oauth', 'width=100,height=100,left=1500,top=800');
};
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
  // The dialogs and printing of a popup of the frame's site (which keeps them), called for
  // the frame's own window, the popup closed first.
  'popup dialogs': () => withPopup((popup) => {
    const [a, c, p, print, execCommand] = [popup.alert, popup.confirm, popup.prompt, popup.print, popup.Document.prototype.execCommand];
    popup.close();
    print.call(window);
    execCommand.call(document, 'print');
    report([String(a.call(window, 'Session expired')), c.call(window, 'Stay signed in?'), p.call(window, ask)]);
  }),
  // The popup of the frame's site hands itself back.
  'hand back': () => opener.postMessage('here', '*'),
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
  'leave after a popup wrote it': () => withPopup((popup) => {
    const [openDocument, closeDocument] = [popup.Document.prototype.open, popup.Document.prototype.close];
    popup.close();
    const to = location.pathname + '?how=left';
    openDocument.call(document);
    closeDocument.call(document);
    onbeforeunload = askToStay;
    setTimeout(() => { location.href = to; }, 100);
  }),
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
      // The same, the third origin's frame holding a small page of the other site: that page
      // is not where the press landed.
      {"a press in a frame of a third origin that holds a page of the other site",
       frame_element("frame", third_origin() + "/dl-frame?when=tell&nest=" + other_frame("when=never")) +
           frame_element("target", other_frame("road=attachment&when=message&tries=1")) +
           "<script>addEventListener('message', (e) => { if (e.data === 'pressed') "
           "document.getElementById('target').contentWindow.postMessage('go', '*'); });</script>",
       press_frame, none, 1, 3},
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

// ---- windows and the web process ------------------------------------------------------------

// A frame's page that reaches for a window of its own by `road` (in the query), when it loads
// or at a click on its button, and reports what it got. Its site never showed a page in a
// window of the web process: were it to hold a window whose first page is of its site and
// read that page's cookies or put a frame into it, the engine would end the process, the
// app's page with it.
const char* kWindowFrame = R"html(<!doctype html><body style="margin:0">
<button id="go" style="display:block;width:300px;height:100px">open</button>
<script>
const params = new URLSearchParams(location.search);
// A child frame named `name`, and arguments whose conversion to text removes or renames it:
// the frame named as the target is gone by the time the engine would look for it.
const child = (name) => {
  const c = document.createElement('iframe');
  c.name = name;
  document.body.appendChild(c);
  return c;
};
const removing = (c, text) => ({ toString() { c.remove(); return text; } });
const renaming = (c, text) => ({ [Symbol.toPrimitive]() { c.contentWindow.name = 'renamed'; return text; } });
// What the frame got, written into with a frame put into it where it is a window.
const held = (w) => {
  if (!w) return w;
  w.document.write('<p>written</p>');
  const frame = w.document.createElement('iframe');
  frame.src = '{app}/file.bin';
  w.document.body.appendChild(frame);
  return w;
};
const roads = {
  'about:blank with a frame put into it': () => held(open('about:blank')),
  "open('') with a frame put into it": () => held(open('')),
  'a cookie read': () => { const w = open('about:blank', '', 'width=100,height=100,left=1500,top=800'); if (w) w.document.cookie; return w; },
  'a cookie read of a web address on its way': () => {
    const w = open(location.pathname + '?road=none', 'oauth', 'width=100,height=100,left=1500,top=800');
    if (w) w.document.cookie;
    return w;
  },
  "document.open's window": () => held(document.open('about:blank', '', 'width=100,height=100')),
  'a javascript: link aimed at _blank': () => {
    const a = document.createElement('a');
    a.target = '_blank';
    a.href = "javascript:document.cookie; document.write('<iframe src=\'{app}/file.bin\'></iframe>')";
    document.body.appendChild(a);
    a.click();
    return 'clicked';
  },
  'an address whose conversion removes the named frame': () => held(open(removing(child('T'), 'about:blank'), 'T')),
  'a target whose conversion renames the named frame': () => held(open('about:blank', renaming(child('T'), 'T'))),
  'features whose conversion remove the named frame': () => held(open('about:blank', 'T', removing(child('T'), ''))),
  'features whose conversion rename the named frame': () =>
    held(open('', 'T', renaming(child('T'), 'width=100,height=100'))),
  "document.open's address that removes the named frame": () =>
    held(document.open(removing(child('T'), 'about:blank'), 'T', '')),
  'none': () => null,
};
const go = (road = params.get('road')) => top.postMessage({ report: String(roads[road]()) }, '*');
if (params.get('when') === 'press') document.getElementById('go').addEventListener('click', () => go());
else if (params.get('road') !== 'none') go();
// A road the top page names, without a press.
addEventListener('message', (e) => { if (e.data && e.data.road) go(e.data.road); });
if (params.get('road') !== 'none') top.postMessage('ready', '*');
</script></body>)html";

// The app's page with one frame (or none), a draft and a token that a load of the page anew
// would lose; the loads of its window the engine starts on its own after an end of its web
// process show as loads the program never asked for.
struct WatchedApp {
  std::unique_ptr<ProgramWindow> main;
  WebKitWebView* view = nullptr;  // the watched page's: the main window's unless a test says
  std::shared_ptr<int> loads = std::make_shared<int>(0);
  json token;
};

class FrameWindows : public FrameTrust {
 protected:
  static void SetUpTestSuite() {
    FrameTrust::SetUpTestSuite();
    sites_->other_site().add_page("/window-frame", sites_->fill(kWindowFrame));
    sites_->other_site().add_page("/oauth/authorize", "<!doctype html><title>sign in</title><script>"
                                                       "opener.postMessage('signed in', '*');</script>");
    sites_->other_site().add_page("/provider", R"html(<!doctype html><body style="margin:0">
<button id="go" style="display:block;width:300px;height:100px"
  onclick="top.postMessage({ report: 'open gave ' + open('/oauth/authorize?client_id=abc', 'oauth', 'width=300,height=200,left=1500,top=800') }, '*')">sign in</button>
<script>addEventListener('message', (e) => { if (e.data === 'signed in') top.postMessage({ report: 'answered' }, '*'); });
top.postMessage('ready', '*');</script></body>)html");
    sites_->app_site().add_page("/framed-popup", sites_->fill(R"html(<!doctype html><title>popup</title>
<iframe src="{other}/window-frame?road=none"></iframe>)html"));
  }

  static WatchedApp open_app(const std::string& frames, int ready) {
    sites_->app_site().add_page("/windows", fill(app_page(frames + "<input id=\"draft\">")));
    WatchedApp app;
    app.main = sites_->open_main("/windows");
    wait_for_frames(*app.main, ready);
    watch(app, app.main->view());
    return app;
  }

  // From now on, `view`'s page is the one that must live on.
  static void watch(WatchedApp& app, WebKitWebView* view) {
    app.view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loads) {
                       if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(loads);
                     }),
                     app.loads.get());
    app.token = page(view, "document.getElementById('draft').value = 'my draft';"
                           "window.token = String(Math.random()); return window.token;");
  }

  // The app's page lives on as it was: after what the frames did has reached the engine's
  // network process (the page's own load after it is answered), its page is the same, with
  // its draft, and no load of its window has started.
  static void expect_page_lives_on(WatchedApp& app, const StderrRecord& printed) {
    EXPECT_EQ(page(app.view, "await fetch('/file.bin', { cache: 'no-store' });"
                                     "return [window.token, document.getElementById('draft').value];"),
              json({app.token, "my draft"}));
    EXPECT_EQ(*app.loads, 0);
    EXPECT_EQ(printed.count("[Olto] The web process"), 0u) << printed.text();
  }

  static std::size_t window_count(const ProgramWindow& main) { return shell::app_webview_windows(main.app()).size(); }
};

// Every road of a frame of another site to a window of its own, without a press and with one:
// it holds no window, a blank one never opens, and the app's page lives on with its draft.
// A press buys one window of a web address, which the frame does not hold either.
TEST_F(FrameWindows, AFrameOfAnotherSiteHoldsNoWindowAndNothingItDoesEndsTheChatsWebProcess) {
  struct Road {
    std::string road;
    json report;  // what the frame got
    std::size_t pressed_windows = 0;  // windows open after a press in the frame
  };
  const std::vector<Road> roads = {
      {"about:blank with a frame put into it", "null"},
      {"open('') with a frame put into it", "null"},
      {"a cookie read", "null"},
      {"a cookie read of a web address on its way", "null", 1},
      {"document.open's window", "null"},
      {"a javascript: link aimed at _blank", "clicked"},
      {"an address whose conversion removes the named frame", "null"},
      {"a target whose conversion renames the named frame", "null"},
      {"features whose conversion remove the named frame", "null"},
      {"features whose conversion rename the named frame", "null"},
      {"document.open's address that removes the named frame", "null"},
  };
  for (const Road& road : roads) {
    for (bool pressed : {false, true}) {
      SCOPED_TRACE(road.road + (pressed ? ", a press in the frame" : ", no press"));
      StderrRecord printed;
      gchar* query = g_uri_escape_string(road.road.c_str(), nullptr, false);
      auto app = open_app(frame_element("frame", sites_->other_origin() + "/window-frame?road=" + query +
                                                     (pressed ? "&when=press" : "")),
                          1);
      g_free(query);
      if (pressed) {
        ASSERT_TRUE(click_element(app.main->toplevel(), app.main->view(), "#frame", MouseButton::left).ok());
      }
      ASSERT_TRUE(wait_until([&] { return page(app.main->view(), "return window.reported.length;") == json(1); }));
      EXPECT_EQ(page(app.main->view(), "return window.reported[0];"), road.report);
      const std::size_t windows = 1 + (pressed ? road.pressed_windows : 0);
      EXPECT_TRUE(wait_until([&] { return window_count(*app.main) == windows; }));
      expect_page_lives_on(app, printed);
      EXPECT_EQ(window_count(*app.main), windows);
    }
  }
}

// The program's own wall, with the frame script out of the way: the program's window, built on
// a data store whose frames run nothing of the program's, so that a frame of another site asks
// the engine itself for the windows it would hold. Without a press, and with one in the frame,
// none opens and the page lives on; a press on the app's own content still opens the app's
// blank popup beside the frame, also once a request that the press set off has come back.
TEST_F(FrameWindows, WithoutTheFrameScriptTheProgramStillOpensNoWindowAFrameOfAnotherSiteWouldHold) {
  auto config = shipped_config();
  auto shell_config = shipped_shell_config();
  auto config_dir = shell::path_config_dir();
  ASSERT_TRUE(config.ok() && shell_config.ok() && config_dir.ok());
  shell_config->product_name = "olto-without-frame-script";
  StderrRecord printed;
  auto app = open_app("", 0);
  // The data store's first window gives its frames' script: none.
  auto giver = shell::webview_window_builder_new(app.main->app(), "olto-script-giver", shell::WebviewUrl::external("about:blank"));
  giver.visible = false;
  shell::webview_builder_data_directory(giver, *config_dir / *shell_config->product_name);
  shell::webview_builder_set_frame_window_script(giver, "void 0;");
  ASSERT_TRUE(shell::webview_window_builder_build(std::move(giver)).ok());

  const std::string road = "about:blank with a frame put into it";
  gchar* query = g_uri_escape_string(road.c_str(), nullptr, false);
  sites_->app_site().add_page("/without-frame-script", fill(app_page(
      frame_element("frame", sites_->other_origin() + "/window-frame?when=press&road=" + query) + "<input id=\"draft\">"
      "<script>document.getElementById('content').addEventListener('click', async () => {"
      "  await fetch('/file.bin', { cache: 'no-store' });"
      "  window.reported.push('own popup: ' + !!open('about:blank', '', 'width=300,height=200,left=1500,top=800'));"
      "});</script>")));
  g_free(query);
  WindowConfig& first = config->windows.front();
  first.url = sites_->app_site().url("/without-frame-script");
  first.restore_last_url = false;
  first.hide_window_decorations = true;
  auto address = url_parse(first.url);
  ASSERT_TRUE(address.ok());
  auto built = build_webview_window(app.main->app(), *config, *shell_config,
                                    WindowBuildRequest{*address, std::nullopt, "olto-without-frame-script", true});
  ASSERT_TRUE(built.ok()) << built.error();
  WebKitWebView* view = nullptr;
  ASSERT_TRUE(shell::webview_with_native(*built, [&](WebKitWebView* v) { view = v; }).ok());
  auto toplevel = shell::window_gtk_window(*built);
  ASSERT_TRUE(toplevel.ok());
  ASSERT_TRUE(wait_until([&] { return page(view, "return window.ready;") == json(1); }, 60));
  watch(app, view);
  const std::size_t windows = window_count(*app.main);

  const std::vector<std::pair<std::string, json>> unpressed = {
      {road, "null"}, {"open('') with a frame put into it", "null"}, {"a cookie read", "null"},
      {"a javascript: link aimed at _blank", "clicked"}};
  for (const auto& [asked, report] : unpressed) {
    ASSERT_EQ(page(view, "document.getElementById('frame').contentWindow.postMessage({ road: " + json(asked).dump() +
                             " }, '*'); return window.reported.length;"),
              json(0));
    ASSERT_TRUE(wait_until([&] { return page(view, "return window.reported.length;") == json(1); })) << asked;
    EXPECT_EQ(page(view, "return window.reported.pop();"), report) << asked;
  }
  ASSERT_TRUE(click_element(GTK_WIDGET(*toplevel), view, "#frame", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return page(view, "return window.reported.length;") == json(1); }));
  EXPECT_EQ(page(view, "return window.reported.pop();"), "null");
  EXPECT_EQ(window_count(*app.main), windows);
  expect_page_lives_on(app, printed);
  EXPECT_EQ(printed.count("[Olto] Refused a window that a page asked for in the window olto-without-frame-script"), 4u)
      << printed.text();

  ASSERT_TRUE(click_element(GTK_WIDGET(*toplevel), view, "#content", MouseButton::left).ok());
  ASSERT_TRUE(wait_until([&] { return page(view, "return window.reported.length;") == json(1); }));
  EXPECT_EQ(page(view, "return window.reported[0];"), "own popup: true");
  EXPECT_TRUE(wait_until([&] { return window_count(*app.main) == windows + 1; }));
}

// The windows that keep working: a provider's frame opens its sign-in with the person's press,
// which answers the frame as its opener; the app fills its own blank popup with a frame of
// another site; the app opens a page of its own that holds one.
TEST_F(FrameWindows, SignInPopupsOfFramesAndTheAppsOwnPopupsWithFramesOfAnotherSiteWork) {
  {
    SCOPED_TRACE("a provider's frame opens its sign-in with a press");
    StderrRecord printed;
    auto app = open_app(frame_element("frame", sites_->other_origin() + "/provider"), 1);
    ASSERT_TRUE(click_element(app.main->toplevel(), app.main->view(), "#frame", MouseButton::left).ok());
    ASSERT_TRUE(wait_until([&] { return page(app.main->view(), "return window.reported.length;") == json(2); }));
    EXPECT_EQ(page(app.main->view(), "return window.reported;"), json({"open gave null", "answered"}));
    EXPECT_EQ(window_count(*app.main), 2u);
    expect_page_lives_on(app, printed);
  }
  const std::vector<std::pair<std::string, std::string>> own = {
      {"the app's blank popup, written with a frame of another site",
       "const w = open('about:blank', '', 'width=300,height=200,left=1500,top=800');"
       "w.document.write(`<iframe src='" + sites_->other_origin() + "/window-frame?road=none'></iframe>`);"
       "w.document.close(); w.document.cookie; return !!w;"},
      {"the app's popup of a page of its own with a frame of another site",
       kOpenPopup + "'/framed-popup'; return true;"},
  };
  for (const auto& [name, script] : own) {
    SCOPED_TRACE(name);
    StderrRecord printed;
    auto app = open_app("", 0);
    ASSERT_EQ(page(app.main->view(), script), json(true));
    ASSERT_TRUE(wait_until([&] {
      auto popup = opened_window(*app.main);
      return popup && page(popup->view, "const f = document.querySelector('iframe');"
                                        "return !!f && f.contentWindow.length === 0 && document.readyState === 'complete';") ==
                          json(true);
    }));
    expect_page_lives_on(app, printed);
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
      {"a popup's dialogs and printing called for the frame", dialog_frame(other, "how=popup+dialogs&when=press"), "",
       true, dismissed, {}},
      {"the frame asks before it leaves after a popup's document.open emptied it",
       dialog_frame(other, "how=leave+after+a+popup+wrote+it&when=press"), "", true, "left", {}},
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
