#pragma once
// The application: its event loop, plugins and hooks, windows by label, shared records and
// orderly exit.
//
// Life of an application: app_builder_new, then plugins and hooks on the builder, app_build
// (initialises GTK on the calling thread, which becomes the main thread), app_run (never
// returns). When the loop first runs it reports Ready: the plugins' on_setup in order, then
// the setup hook, then the Ready run event. The process ends through app_exit(code), or with
// status 0 once the last window has closed and no one prevented the exit.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app_context.h"
#include "shell/bridge/command.h"
#include "shell/window.h"
#include "util/result.h"

namespace olto::shell {

namespace detail {
struct AppCore;
}

class App;

// ---- events -------------------------------------------------------------------------------

enum class PageLoadKind { Started, Finished };

struct PageLoadEvent {
  PageLoadKind kind;
  std::string url;  // the webview's address when the event fired
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;             // ExitRequested and Exit
  bool exit_prevented = false;   // set by run_event_prevent_exit on ExitRequested
};

// Keeps the application running after an ExitRequested event (the last window closed).
void run_event_prevent_exit(RunEvent& event);

// ---- plugins ------------------------------------------------------------------------------

// A shell service that lives as long as the application. All hooks run on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // When the loop first reports ready, before the application's setup hook. An error ends
  // the process as a failed setup does.
  virtual Status on_setup(const App& app);
  // For every new webview, before the window builder's own page scripts are added, so that
  // a plugin's scripts run first.
  virtual void on_webview_created(const App& app, const WebviewWindow& window,
                                  WebKitWebView* view, WebKitUserContentManager* content);
  // For every new window, after its webview is set up and before its first page load and
  // before it is first shown.
  virtual void on_window_created(const App& app, const WebviewWindow& window);
  // For every window event, before the application's window-event handler.
  virtual void on_window_event(const App& app, const WebviewWindow& window, WindowEvent& event);
  // When the application exits, before the Exit run event; windows still exist.
  virtual void on_exit(const App& app);
};

// ---- hooks --------------------------------------------------------------------------------

using SetupHook = std::function<Status(const App& app)>;
using PageLoadHandler = std::function<void(const WebviewWindow& window, const PageLoadEvent& event)>;
using WindowEventHandler = std::function<void(const WebviewWindow& window, WindowEvent& event)>;
using RunEventHandler = std::function<void(const App& app, RunEvent& event)>;
// Runs for every new webview before the plugins' and the builder's scripts are added.
using WebviewSetup =
    std::function<void(const WebviewWindow& window, WebKitWebView* view, WebKitUserContentManager* content)>;

class AppBuilder {
 public:
  std::vector<std::shared_ptr<Plugin>> plugins;
  SetupHook setup_hook;
  PageLoadHandler page_load_handler;
  WindowEventHandler window_event_handler;
  CommandHandler command_handler;
  std::vector<WebviewSetup> webview_setups;
};

AppBuilder app_builder_new();
void app_builder_add_plugin(AppBuilder& builder, std::shared_ptr<Plugin> plugin);
void app_builder_set_page_load_handler(AppBuilder& builder, PageLoadHandler handler);
void app_builder_set_command_handler(AppBuilder& builder, CommandHandler handler);
void app_builder_set_setup_hook(AppBuilder& builder, SetupHook hook);
void app_builder_set_window_event_handler(AppBuilder& builder, WindowEventHandler handler);
void app_builder_add_webview_setup(AppBuilder& builder, WebviewSetup setup);

// Initialises GTK on the calling thread (which becomes the main thread), names the program
// "olto-corvanta" for the desktop, and makes the application. The context defaults to the
// one read from the embedded shell document.
Result<App> app_build(AppBuilder builder);
Result<App> app_build(AppBuilder builder, AppContext context);

// Reports Ready once (plugins' on_setup, the setup hook, the Ready run event) and runs the
// event loop until the application exits; ends the process. A failed setup is reported on
// standard error, every window is taken off the screen and the process aborts.
[[noreturn]] void app_run(const App& app, RunEventHandler handler);

// The Ready step of app_run without entering the loop, for code that drives the loop
// itself (tests). Runs at most once per application; the setup hook's failure is handled
// as in app_run.
void app_start(const App& app, RunEventHandler handler);

// Orderly exit from any thread: the plugins' on_exit, then the Exit run event, then the
// process ends with `code`. Runs once; later calls are ignored. Off the main thread the
// exit is handed to the main loop and this returns.
void app_exit(const App& app, int code);

App app_handle_clone(const App& app);

// ---- windows ------------------------------------------------------------------------------

std::optional<WebviewWindow> app_get_webview_window(const App& app, const std::string& label);
// Every open window, in the order they were made.
std::vector<WebviewWindow> app_webview_windows(const App& app);

// ---- theme and monitor ----------------------------------------------------------------------

// Dark or light for every window; nothing follows the desktop again.
Status app_set_theme(const App& app, std::optional<Theme> theme);

struct PhysicalRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;     // the whole monitor, physical pixels
  PhysicalRect work_area;  // without panels and docks, physical pixels
  double scale_factor = 1.0;
};

// The primary monitor, or nothing when the display names none.
Result<std::optional<Monitor>> app_primary_monitor(const App& app);

// ---- the application handle --------------------------------------------------------------

// A cheap, copyable handle on the application, usable from any thread.
class App {
 public:
  const AppContext& context() const;
  const std::string& identifier() const;
  // The command handler given to the builder (empty when none was given).
  const CommandHandler& command_handler() const;
  // Adds a webview setup for webviews made from now on. Thread-safe.
  void add_webview_setup(WebviewSetup setup) const;

  // Shared records by type (see app_state_* below).
  bool manage_state(std::type_index type, std::shared_ptr<void> record) const;
  std::shared_ptr<void> find_state(std::type_index type) const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<detail::AppCore> core_;
};

// ---- shared records ---------------------------------------------------------------------

// Registers the record of type T once; false (and the record is dropped) when one of that
// type exists already. The record must be safe to use from several threads itself.
template <class T>
bool app_state_manage(const App& app, T record) {
  return app.manage_state(std::type_index(typeid(T)), std::make_shared<T>(std::move(record)));
}

// The record of type T, or nothing.
template <class T>
std::shared_ptr<T> app_state_try_get(const App& app) {
  return std::static_pointer_cast<T>(app.find_state(std::type_index(typeid(T))));
}

// The record of type T, or an error naming the type.
template <class T>
Result<std::shared_ptr<T>> app_state_get(const App& app) {
  if (auto record = app_state_try_get<T>(app)) return record;
  return make_error(std::string("no shared record of type ") + typeid(T).name() + " is managed");
}

}  // namespace olto::shell
