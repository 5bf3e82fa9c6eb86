#pragma once
// Making a window with its webview. A builder collects the window's settings, page scripts
// and handlers; webview_window_builder_build makes the window on the main thread, whichever
// thread calls it, and answers with its handle or an error.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "shell/window.h"
#include "util/result.h"

namespace olto::shell {

// The shell's own origin for packaged pages: "olto://localhost/<path>" serves the embedded
// resource "/olto/dist/<path>".
inline constexpr std::string_view kAssetScheme = "olto";
inline constexpr std::string_view kAssetOrigin = "olto://localhost";

// Where a window starts: an external address, or an application address that is resolved
// against the asset origin (an absolute http or https address stays itself, anything else
// is a path of a packaged page).
struct WebviewUrl {
  enum class Kind { External, Application };
  Kind kind;
  std::string value;

  static WebviewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
  static WebviewUrl application(std::string path) { return {Kind::Application, std::move(path)}; }
};

// The address a webview loads for `url`, or why it cannot.
Result<std::string> resolve_webview_url(const WebviewUrl& url);

struct LogicalSize {
  double width = 0, height = 0;
};
struct LogicalPosition {
  double x = 0, y = 0;
};

// A counted reference on a native webview; the last copy releases it on the main thread.
using NativeWebviewRef = std::shared_ptr<WebKitWebView>;
NativeWebviewRef native_webview_ref(WebKitWebView* view);

// What a page asked for with its new window. The engine leaves out a size or position the
// page did not name; a position of exactly (0, 0) cannot be told from none and counts as none.
struct PopupFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  NativeWebviewRef opener;  // the requesting page's webview
  // The webview that the engine has already made for the page's request; a window built
  // with these features is built around it (so window.opener works and the web process is
  // shared). Set by the shell; leave it as it is.
  //
  // Mind: WebKitGTK runs such a page with its opener's page content. The page scripts and
  // script message handlers of the opener's WebKitUserContentManager apply in it, and its
  // messages arrive on the opener's manager; what is added to the new window's own manager
  // does not reach that page. A message handler must therefore not take the sender for the
  // opener's page without checking the sender's address.
  NativeWebviewRef engine_view;
};

class NewWindowResponse {
 public:
  static NewWindowResponse deny() { return NewWindowResponse(std::nullopt); }
  static NewWindowResponse create(WebviewWindow window) { return NewWindowResponse(std::move(window)); }
  const std::optional<WebviewWindow>& window() const { return window_; }

 private:
  explicit NewWindowResponse(std::optional<WebviewWindow> window) : window_(std::move(window)) {}
  std::optional<WebviewWindow> window_;
};

// The pages open in windows that a window's pages opened, directly or down a chain: their
// scripts may reach the window, start loads and downloads in it, and ask for windows.
struct OpenedPages {
  // Their addresses (the page shown and the one loading, where they differ).
  std::vector<std::string> pages;
  // A frame of one of those pages has loaded a page of another site: it reaches the window
  // through its page's opener.
  bool frame_of_another_site = false;
};

// Who asked for something in a window (a new window, a download), as far as the engine
// tells, and what else near the window could have asked.
struct AskingPage {
  // The address of the document that asked: the request's referrer (which names the asking
  // document, or at least its origin, and never another page's), or for a blob: download
  // the page that made the blob. Empty when the engine does not tell: an address without a
  // request of its own (about:blank, javascript:, data:), a page or a link that sends no
  // referrer, a blank document's link.
  std::string starter;
  std::string page;  // the address of the page the window shows
  // What could have asked besides (as for the guard of main-frame loads): a frame of the
  // window's page that loaded a page of another site, and the pages the window's pages
  // opened.
  bool frame_of_another_site = false;
  OpenedPages opened;
  // Spends a press the person made in this window, unspent and within its lifetime, that
  // landed where the page of `origin` ("scheme://host[:port]") is, as it told the window's
  // page: on the page's own content when the page is of that origin, or in a frame whose own
  // page is (not a frame nested in that page). One press buys one thing: call it only for
  // what nothing else lets through.
  std::function<bool(const std::string& origin)> spend_press_of;
};

// What the engine tells about a page's request for a new window at the moment the page
// makes it, before the page's size and place for it are known.
struct NewWindowRequest {
  std::string url;
  bool user_gesture = false;  // the engine counts it as following a person's action
  bool from_link = false;     // a link or a form asked, which never names a size
  AskingPage asking;
  // Spends the newest press the person made on the asking window, unspent and within its
  // lifetime, wherever it landed. The engine's flag alone lasts the whole action, however
  // many windows it asks for; one press pays for one window.
  std::function<bool()> spend_press;
};

// The first answer to a request, given while the page waits for its window.open: refuse
// (the page gets null and nothing opens), or go on to the new-window handler once the page's
// size and place are known. `hold` is kept until the engine's view for the request is gone.
struct NewWindowFirstAnswer {
  bool refuse = false;
  std::shared_ptr<void> hold;
};
using NewWindowGate = std::function<NewWindowFirstAnswer(const WebviewWindow& requester, const NewWindowRequest& request)>;

// A page asks for a new window: build one with webview_window_builder_features(features)
// and answer create, or deny. Runs on the main thread.
using NewWindowHandler = std::function<NewWindowResponse(const WebviewWindow& requester,
                                                         const std::string& url, PopupFeatures features)>;
// The page's document title changed.
using TitleHandler = std::function<void(const WebviewWindow& window, const std::string& title)>;
// A navigation of the main frame or a subframe; false stops it.
using NavigationHandler = std::function<bool(const WebviewWindow& window, const std::string& url)>;

// How a load of the window's main frame came about, as far as the engine tells.
struct MainFrameNavigation {
  std::string url;
  // The page that started the load, as the engine names it in the request's Referer header:
  // that page's address, or only its origin where its referrer policy trims it. Empty when
  // the request names none: a link with rel=noreferrer, a page whose policy sends none, an
  // about: page (which has no request of its own). A page can take the header away but
  // cannot make it name another page. For a redirect, the first request's.
  std::string referrer;
  std::string shown_page;   // the address of the page the window shows
  bool by_program = false;  // the program itself loads the address (start, home, back, recovery)
  bool redirect = false;    // the engine redirected the window's load under way to `url`
  // The engine steps the window's session history back or forward to `url`. Its request
  // names the referrer of the visit it returns to, not whoever asked for the step.
  bool history_step = false;
  // An about: page, which loads without a resource.
  bool without_resource = false;
  // Asked at the engine's navigation decision of an about: load, which the engine asks the
  // same for the main frame and its frames: false stops the load in whichever frame it is.
  // When the main frame goes on to show it, the load is asked about again, frame told.
  bool frame_untold = false;
  OpenedPages opened;
  // A frame of the window's page has loaded a page of another site (or the page came back
  // from the engine's page cache, which loads no frame again and so cannot tell): a frame
  // that a person pressed may send the window anywhere, as far as the engine is concerned.
  bool frame_of_another_site = false;
};
// A load of the main frame starts; false refuses it. A load with a resource is stopped
// before it commits, the page staying as it was; a refused load that the engine commits all
// the same (an about: page, a page it restores from its page cache) is undone: the window
// goes back to the page it showed.
using MainFrameNavigationHandler = std::function<bool(const WebviewWindow& window, const MainFrameNavigation& load)>;
// Whether an address is a page of another site than the app's: the shell keeps, for each
// page a window shows, whether one of its frames loaded such a page.
using AnotherSiteTest = std::function<bool(const std::string& url)>;
// The web process of the window's page ended without the engine's "web-process-terminated"
// (the engine ended it at its network process's request), and the engine has not brought
// the page up again in a new process (it does so once, with its own reload): the page is
// dead. Runs on the main thread.
using WebProcessEndHandler = std::function<void(const WebviewWindow& window)>;
// Finishes the native window before it is realized (a client-side title bar can only be
// set before). Runs on the main thread.
using WindowSetup = std::function<void(GtkWindow* window)>;

struct DownloadRequested {
  std::string url;
  // Where the engine proposes to save the file (empty when it knows no file name); the
  // handler may replace it. The engine makes the file there; a download whose destination
  // is taken already is cancelled, never given it.
  std::filesystem::path destination;
};
// The engine has made the destination's files: the destination itself and, but for a blob,
// which it writes straight into the destination, "<destination>.wkdownload" beside it,
// which receives the body.
struct DownloadCreated {
  std::string url;
  std::filesystem::path destination;
};
struct DownloadFinished {
  std::string url;
  // Where the file was to be written, when the download got that far: on success the
  // written file; on failure what may be left of it. A body that came short of the length
  // the server announced is a failure.
  std::optional<std::filesystem::path> path;
  bool success = false;
};
using DownloadEvent = std::variant<DownloadRequested, DownloadCreated, DownloadFinished>;
// Answers a DownloadRequested with allow (true) or refuse (false); a refused download is
// reported finished without success. The answer to the other events is ignored.
using DownloadHandler = std::function<bool(const WebviewWindow& window, DownloadEvent& event)>;

// A download that the engine is about to make in a window, and who started it.
struct DownloadStart {
  std::string url;
  AskingPage asking;
};
// Whether a download the engine is about to make may go on; false cancels it before it has
// a destination, so that nothing of it lands. Runs on the main thread.
using DownloadGate = std::function<bool(const WebviewWindow& window, const DownloadStart& start)>;

// A load of a window's page asks the person to sign in to a server (HTTP authentication):
// the engine would show its own prompt over the page, with the server's words in it.
struct SignInPrompt {
  std::string origin;  // of the server that asks: "scheme://host[:port]"
  bool for_proxy = false;  // the configured proxy asks
  std::string page;       // the address of the page the window shows
  std::string main_load;  // where the window's own load under way goes (its main resource)
};
// Whether the engine may show the prompt; false answers it as cancelled.
using SignInPromptGate = std::function<bool(const WebviewWindow& window, const SignInPrompt& prompt)>;

// The window's page asks to close its window (window.close()). Whether the window closes;
// false keeps it, and the page's window.closed stays false. Without a gate it closes as a
// close button would have it, where the engine lets a page close its window (one opened by a
// page, or one whose history holds one page).
using PageCloseGate = std::function<bool(const WebviewWindow& window)>;

struct InitScript {
  std::string source;
  bool all_frames = false;  // false: the main frame only
};

// Made with webview_window_builder_new or as a designated initializer; app, label and url
// are required.
struct WebviewWindowBuilder {
  App app;
  std::string label;
  WebviewUrl url;

  // Window settings.
  std::string title{};
  bool visible = true;
  bool resizable = true;
  bool maximized = false;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size{};
  std::optional<LogicalPosition> position{};
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool decorations = true;
  bool focused = true;  // the window and its webview take focus when shown
  std::optional<Theme> theme{};

  // Webview settings.
  std::optional<std::string> user_agent{};
  std::vector<InitScript> init_scripts{};                 // run at document start, in this order
  // Run in every frame's window (the main frame's included) as the engine makes it, before
  // anything else can reach it: where no page script can be. The first window of a data
  // store gives the script for all its windows.
  std::string frame_window_script{};
  std::optional<std::filesystem::path> data_directory{};  // one data store per directory
  bool incognito = false;                                 // web data kept in memory only
  std::optional<std::string> proxy_url{};                 // "http://..." or "socks5://..."
  std::optional<PopupFeatures> features{};

  NewWindowHandler new_window_handler{};
  NewWindowGate new_window_gate{};
  TitleHandler title_handler{};
  DownloadHandler download_handler{};
  DownloadGate download_gate{};
  SignInPromptGate sign_in_prompt_gate{};
  PageCloseGate page_close_gate{};
  NavigationHandler navigation_handler{};
  MainFrameNavigationHandler main_frame_navigation_handler{};
  AnotherSiteTest another_site_test{};
  WebProcessEndHandler web_process_end_handler{};
  WindowSetup window_setup{};
};

WebviewWindowBuilder webview_window_builder_new(const App& app, std::string label, WebviewUrl url);
void webview_window_builder_title(WebviewWindowBuilder& builder, std::string title);
// Size and position of the page's request replace the builder's; the webview becomes a
// related view of the opener's (shared web process, data store and window.opener).
void webview_window_builder_features(WebviewWindowBuilder& builder, PopupFeatures features);

void webview_builder_user_agent(WebviewWindowBuilder& builder, std::string user_agent);
void webview_builder_add_init_script(WebviewWindowBuilder& builder, std::string source, bool all_frames);
void webview_builder_data_directory(WebviewWindowBuilder& builder, std::filesystem::path directory);
void webview_builder_proxy_url(WebviewWindowBuilder& builder, std::string proxy_url);
void webview_builder_set_new_window_handler(WebviewWindowBuilder& builder, NewWindowHandler handler);
void webview_builder_set_new_window_gate(WebviewWindowBuilder& builder, NewWindowGate gate);
void webview_builder_set_title_handler(WebviewWindowBuilder& builder, TitleHandler handler);
void webview_builder_set_download_handler(WebviewWindowBuilder& builder, DownloadHandler handler);
void webview_builder_set_download_gate(WebviewWindowBuilder& builder, DownloadGate gate);
void webview_builder_set_sign_in_prompt_gate(WebviewWindowBuilder& builder, SignInPromptGate gate);
void webview_builder_set_page_close_gate(WebviewWindowBuilder& builder, PageCloseGate gate);
void webview_builder_set_frame_window_script(WebviewWindowBuilder& builder, std::string script);
void webview_builder_set_navigation_handler(WebviewWindowBuilder& builder, NavigationHandler handler);
void webview_builder_set_main_frame_navigation_handler(WebviewWindowBuilder& builder,
                                                       MainFrameNavigationHandler handler);
void webview_builder_set_another_site_test(WebviewWindowBuilder& builder, AnotherSiteTest test);
void webview_builder_set_web_process_end_handler(WebviewWindowBuilder& builder, WebProcessEndHandler handler);
void webview_builder_set_window_setup(WebviewWindowBuilder& builder, WindowSetup setup);

// Makes the window and its webview on the main thread and loads the start address. A window
// built hidden is realized at its size before the load, so that its page lays out at that
// size from the start and is drawn with the window's first frame when shown.
// Errors: a label in use, an address that cannot be resolved, a proxy whose scheme is not
// http or socks5, a data directory that cannot be made.
Result<WebviewWindow> webview_window_builder_build(WebviewWindowBuilder builder);

}  // namespace olto::shell
