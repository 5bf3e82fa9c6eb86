/*
 * Builds the program's real application around one window for tests. It loads the shipped
 * configuration, points the first window record at the test's address, and builds the app with a
 * recording command handler and a close-refusing window event handler. It then runs plugin
 * start-up and the program's set-up. The window under test is either the main window that set-up
 * made or a page-requested popup built on the configured address. Its webview and GTK window are
 * looked up, the window is shown, and the constructor waits for the first page to load. Any
 * failure stops construction and leaves the reason in error_, so a test checks error() before
 * using the accessors.
 */
#include "support/program_window.h"

#include <fstream>
#include <sstream>

#include "app/shell_config.h"
#include "app/window.h"
#include "lib/startup_options.h"
#include "lib/setup.h"
#include "shell/resources.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/page_eval.h"
#include "util/url.h"

namespace olto::test {

Result<OltoConfig> shipped_config() {
  // Reads the configuration from the source tree named at build time.
  std::ifstream in(std::string(OLTO_SOURCE_DIR) + "/assets/olto.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse_olto_config(text.str()).to_result();
}

Result<ShellConfig> shipped_shell_config() {
  return parse_shell_config(OLTO_TRY(shell::embedded_text("/olto/assets/shell.json")));
}

ProgramWindow::ProgramWindow(const ProgramWindowOptions& options) {
  auto config = shipped_config();
  if (!config) {
    error_ = "configuration: " + config.error();
    return;
  }
  // front() requires the shipped configuration to hold at least one window record.
  WindowConfig& first = config->windows.front();
  first.url = options.configured_url;
  first.restore_last_url = false;
  // configure runs after url and restore_last_url are set, so a test can override those too.
  if (options.configure) options.configure(first);
  config->proxy_url = options.proxy_url;

  auto builder = shell::app_builder_new();
  shell::app_builder_set_command_handler(builder, [this, handler = options.command_handler](
                                                     const shell::App& app, shell::Invocation& invocation) {
    // Every command is recorded before dispatch, including those that a test's own handler then
    // handles.
    handled_.push_back({invocation.command, invocation.args});
    if (handler) return handler(app, invocation);
    if (invocation.command == "set_zoom") {
      auto percent = shell::command_arg_f64(invocation, "percent");
      auto window = shell::app_get_webview_window(app, invocation.window_label);
      // The command gives a percent and the view takes a factor: 150 becomes 1.5. A missing
      // argument or window skips the zoom, but the command is still answered.
      if (percent && window) (void)shell::webview_set_zoom(*window, *percent / 100.0);
    }
    // Resolving with null answers the page's call, so the script's promise settles.
    shell::command_resolve(invocation, nullptr);
    return true;
  });
  shell::app_builder_set_window_event_handler(builder, [this](const shell::WebviewWindow& window,
                                                              shell::WindowEvent& event) {
    // Only the window under test stays; the windows its pages open close as usual.
    if (event.kind != shell::WindowEventKind::CloseRequested || !window_ || window.label() != window_->label()) return;
    // Only close requests of the window under test are counted and prevented, and only once
    // window_ is set; before that, every window closes as usual.
    ++close_requests_;
    shell::window_prevent_close(event);
  });
  for (const auto& plugin : options.plugins) shell::app_builder_add_plugin(builder, plugin);
  auto app = shell::app_build(std::move(builder));
  if (!app) {
    error_ = "application: " + app.error();
    return;
  }
  app_ = *app;

  auto shell_config = shipped_shell_config();
  if (!shell_config) {
    error_ = "shell configuration: " + shell_config.error();
    return;
  }
  // The plugins' own set-up runs first, as when the program starts.
  shell::app_start(*app_, {});
  // Start-up's own set-up: the configured origins' permissions, the shared records and the
  // main window. The reveal counts as done: the test shows the window itself.
  SetupInputs inputs{*shell_config, clone_olto_config(*config), derive_startup_options(*config),
                     std::make_shared<std::atomic<bool>>(true)};
  // The reveal flag passed in is already true, so set-up treats the reveal as done; the window is
  // shown by window_show below.
  if (auto set_up = setup_app(*app_, inputs); !set_up) {
    error_ = "set-up: " + set_up.error();
    return;
  }
  std::optional<shell::WebviewWindow> window = shell::app_get_webview_window(*app_, kMainWindowLabel);
  // A page-requested window replaces the main window as the one under test; the main window made
  // by set-up stays open and is destroyed with the others in the destructor.
  if (options.page_requested) {
    auto address = url_parse(options.configured_url);
    if (!address) {
      error_ = "address: " + address.error();
      return;
    }
    auto popup = build_webview_window(*app_, *config, *shell_config,
                                      WindowBuildRequest{*address, shell::PopupFeatures{}, "olto-popup-1", false});
    if (!popup) {
      error_ = "page-requested window: " + popup.error();
      return;
    }
    window = *popup;
  }
  if (!window) {
    error_ = "no window";
    return;
  }
  window_ = *window;
  (void)shell::webview_with_native(*window_, [&](WebKitWebView* view) { view_ = view; });
  auto toplevel = shell::window_gtk_window(*window_);
  // view_ is filled only if webview_with_native ran its callback; either lookup can come back
  // empty.
  if (!view_ || !toplevel) {
    error_ = "the window has no webview or GTK window";
    return;
  }
  toplevel_ = GTK_WIDGET(*toplevel);
  // The key presser needs both the toplevel and the view, which is why it is built here and held
  // in an optional.
  keys_.emplace(toplevel_, view_);
  if (auto shown = shell::window_show(*window_); !shown) {
    error_ = "show: " + shown.error();
    return;
  }
  // Polls until the page is past about:blank and fully loaded; a script error counts as not loaded
  // yet.
  bool loaded = wait_until([&] {
    auto state = run_in_page(view_, "return location.href !== 'about:blank' && document.readyState === 'complete';");
    return state.ok() && *state == nlohmann::json(true);
  });
  if (!loaded) error_ = "the configured page never finished loading";
}

ProgramWindow::ProgramWindow(const std::string& configured_url)
    : ProgramWindow([&] {
        ProgramWindowOptions options;
        options.configured_url = configured_url;
        return options;
      }()) {}

ProgramWindow::~ProgramWindow() {
  if (!app_) return;
  for (const auto& window : shell::app_webview_windows(*app_)) {
    // Destroying the GTK window of every webview window, not only the one under test, also closes
    // the popups its pages opened.
    if (auto native = shell::window_gtk_window(window)) gtk_widget_destroy(GTK_WIDGET(*native));
  }
  // A short spin lets the destroy handlers and pending main-loop work run before the next test.
  spin_for(0.05);
}

bool ProgramWindow::load(const std::string& url) { return load_and_wait(view_, url); }

}  // namespace olto::test
