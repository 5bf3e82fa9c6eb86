/*
 * Builds, runs and ends the application, and keeps its windows by label. The app_builder_*
 * functions fill an AppBuilder, and app_build initialises GTK and moves the builder into one
 * shared AppCore that every App handle points at. app_run queues app_start onto the loop and then
 * enters gtk_main. app_start calls the plugins' on_setup, then the setup hook, then the Ready
 * event. Every exit path goes through exit_on_main, whose atomic `exiting` flag lets only the
 * first caller finish. The window code reports back through the detail dispatch functions, and
 * window_destroyed can turn the last window closing into an exit.
 */
#include "shell/app.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/app_core.h"
#include "shell/bridge/bridge_setup.h"
#include "shell/clipboard_consent.h"
#include "shell/tasks.h"
#include "util/log.h"
#include "util/startup_trace.h"

namespace olto::shell {

using detail::AppCore;
using detail::WindowRecord;

// ---- plugin defaults ------------------------------------------------------------------------

Status Plugin::on_setup(const App&) { return ok_status(); }
// The default hooks do nothing, so a plugin overrides only the ones it needs; the default on_setup
// reports success.
void Plugin::on_webview_created(const App&, const WebviewWindow&, WebKitWebView*, WebKitUserContentManager*) {}
void Plugin::on_window_created(const App&, const WebviewWindow&) {}
void Plugin::on_window_event(const App&, const WebviewWindow&, WindowEvent&) {}
void Plugin::on_exit(const App&) {}

// Only ExitRequested can be prevented; for other kinds the flag is left alone, and only
// window_destroyed reads it afterwards.
void run_event_prevent_exit(RunEvent& event) {
  if (event.kind == RunEventKind::ExitRequested) event.exit_prevented = true;
}

// ---- builder ------------------------------------------------------------------------------

AppBuilder app_builder_new() {
  AppBuilder builder;
  // Every webview gets the page command bridge before any other page script.
  builder.webview_setups.push_back(bridge_webview_setup());
  // This is second in the list, after the bridge and before any setup added with
  // app_builder_add_webview_setup or App::add_webview_setup.
  builder.webview_setups.push_back(clipboard_consent_webview_setup());
  return builder;
}

void app_builder_add_plugin(AppBuilder& builder, std::shared_ptr<Plugin> plugin) {
  builder.plugins.push_back(std::move(plugin));
}
// Each set function replaces any handler given earlier; only the plugin and webview-setup lists
// grow.
void app_builder_set_page_load_handler(AppBuilder& builder, PageLoadHandler handler) {
  builder.page_load_handler = std::move(handler);
}
void app_builder_set_command_handler(AppBuilder& builder, CommandHandler handler) {
  builder.command_handler = std::move(handler);
}
void app_builder_set_setup_hook(AppBuilder& builder, SetupHook hook) { builder.setup_hook = std::move(hook); }
void app_builder_set_window_event_handler(AppBuilder& builder, WindowEventHandler handler) {
  builder.window_event_handler = std::move(handler);
}
void app_builder_add_webview_setup(AppBuilder& builder, WebviewSetup setup) {
  builder.webview_setups.push_back(std::move(setup));
}

Result<App> app_build(AppBuilder builder) {
  return app_build(std::move(builder), OLTO_TRY(AppContext::from_embedded()));
}

Result<App> app_build(AppBuilder builder, AppContext context) {
  // Before GTK starts: it takes the Wayland app id and WM_CLASS's name from it.
  g_set_prgname(kProgramName.data());
  // GLib allows one application name per process; a second App (in tests) keeps the first.
  static std::once_flag named;
  if (context.product_name) std::call_once(named, [&] { g_set_application_name(context.product_name->c_str()); });
  // If GTK cannot open a display, no AppCore is made and the caller gets only the error.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  // After: starting, GDK sets WM_CLASS's class to the program name with a capital first
  // letter, which would not match the desktop entry's StartupWMClass.
  gdk_set_program_class(kProgramName.data());
  // From here on, this thread is the main thread that app_exit's is_main_thread check and the
  // main-thread-only fields of AppCore refer to.
  adopt_main_thread();
  startup_mark("gtk-ready");

  // The builder's contents move into one shared core, so copies of the returned App, and handles
  // made later, all see the same state.
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->plugins = std::move(builder.plugins);
  core->setup_hook = std::move(builder.setup_hook);
  core->page_load_handler = std::move(builder.page_load_handler);
  core->window_event_handler = std::move(builder.window_event_handler);
  core->command_handler = std::move(builder.command_handler);
  core->webview_setups = std::move(builder.webview_setups);
  return App(std::move(core));
}

// ---- running and exiting --------------------------------------------------------------------

namespace {

// A fresh App handle is passed each time, and the event is passed by reference so the handler can
// set exit_prevented for window_destroyed to read.
void emit_run_event(const std::shared_ptr<AppCore>& core, RunEvent& event) {
  if (core->run_handler) core->run_handler(App(core), event);
}

[[noreturn]] void fail_setup(AppCore& core, const std::string& error) {
  log_line("Failed to setup app: " + error);
  // No half-made window may stay on screen while the process aborts.
  for (auto& record : core.windows.snapshot()) {
    if (record->window) gtk_widget_hide(GTK_WIDGET(record->window));
  }
  // Flushing sends the queued hide requests to the display before abort ends the process without
  // any further GDK work.
  gdk_display_flush(gdk_display_get_default());
  std::abort();
}

// The order is fixed: each plugin's on_exit in registration order, then the Exit event with the
// same code, then the stdio flush and std::exit.
[[noreturn]] void finish_exit(const std::shared_ptr<AppCore>& core, int code) {
  App app(core);
  for (auto& plugin : core->plugins) plugin->on_exit(app);
  RunEvent event{RunEventKind::Exit, code, false};
  emit_run_event(core, event);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void exit_on_main(const std::shared_ptr<AppCore>& core, int code) {
  // exchange returns the old value, so only the first caller sees false and exits; if app_exit(3)
  // and then app_exit(5) are called, the process ends with 3.
  if (core->exiting.exchange(true)) return;
  finish_exit(core, code);
}

}  // namespace

// A second call returns at once and keeps the first handler; the flag is set before setup so that
// a hook calling app_start again does nothing.
void app_start(const App& app, RunEventHandler handler) {
  AppCore& core = *app.core();
  if (core.started) return;
  core.started = true;
  core.run_handler = std::move(handler);
  for (auto& plugin : core.plugins) {
    // The first plugin that fails aborts the process with "name: error", and later plugins and the
    // setup hook never run.
    if (auto status = plugin->on_setup(app); !status) fail_setup(core, plugin->name() + ": " + status.error());
  }
  startup_mark("plugins-ready");
  if (core.setup_hook) {
    if (auto status = core.setup_hook(app); !status) fail_setup(core, status.error());
  }
  startup_mark("setup-done");
  RunEvent ready{RunEventKind::Ready, 0, false};
  emit_run_event(app.core(), ready);
}

void app_run(const App& app, RunEventHandler handler) {
  auto core = app.core();
  // The Ready step runs from the loop, so that it sees a running loop as the hooks expect.
  run_on_main([app, handler = std::move(handler)]() mutable { app_start(app, std::move(handler)); });
  // This is set before the loop starts so that window_destroyed turns a last close into an exit
  // request only under app_run.
  core->loop_running = true;
  gtk_main();
  // gtk_main has returned, so the process ends with status 0 unless an exit already claimed the
  // flag.
  exit_on_main(core, 0);
  std::exit(0);  // another exit was already under way when the loop stopped
}

void app_exit(const App& app, int code) {
  auto core = app.core();
  // On the main thread this does not return on a first call; a repeated call returns at once
  // because exit_on_main ignores it.
  if (is_main_thread()) {
    exit_on_main(core, code);
    return;
  }
  run_on_main([core, code] { exit_on_main(core, code); });
}

// Copies the shared core pointer, so both handles name the same application.
App app_handle_clone(const App& app) { return app; }

// ---- the handle ---------------------------------------------------------------------------

const AppContext& App::context() const { return core_->context; }
const std::string& App::identifier() const { return core_->context.identifier; }
const CommandHandler& App::command_handler() const { return core_->command_handler; }

// Taken under the lock because any thread may add while webviews read the list through
// AppCore::setups, which returns a copy.
void App::add_webview_setup(WebviewSetup setup) const {
  std::lock_guard lock(core_->setups_mutex);
  core_->webview_setups.push_back(std::move(setup));
}

// emplace never replaces, so a second record of the same type returns false, and the new record is
// freed once its last reference is gone.
bool App::manage_state(std::type_index type, std::shared_ptr<void> record) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->states.emplace(type, std::move(record)).second;
}

// Returns a shared_ptr copy, so the record stays alive after the lock is released.
std::shared_ptr<void> App::find_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto found = core_->states.find(type);
  return found == core_->states.end() ? nullptr : found->second;
}

// ---- windows ------------------------------------------------------------------------------

std::optional<WebviewWindow> app_get_webview_window(const App& app, const std::string& label) {
  if (auto record = app.core()->windows.find(label)) return detail::window_handle(app.core(), record);
  return std::nullopt;
}

std::vector<WebviewWindow> app_webview_windows(const App& app) {
  std::vector<WebviewWindow> windows;
  // Iterates a copy, so no registry lock is held while handles are built.
  for (auto& record : app.core()->windows.snapshot()) windows.push_back(detail::window_handle(app.core(), record));
  return windows;
}

namespace detail {

// Labels are unique: a duplicate returns false and the record is not stored, so the caller must
// not treat that window as registered.
bool WindowRegistry::add(const std::shared_ptr<WindowRecord>& record) {
  std::lock_guard lock(mutex_);
  for (auto& existing : records_) {
    if (existing->label == record->label) return false;
  }
  records_.push_back(record);
  return true;
}

// Locals are destroyed in reverse order, so the lock_guard unlocks before `removed` drops what may
// be the last reference to the record.
void WindowRegistry::remove(const WindowRecord* record) {
  std::shared_ptr<WindowRecord> removed;  // released after the lock
  std::lock_guard lock(mutex_);
  // Records match by address; a record that is not in the list is ignored.
  auto found = std::find_if(records_.begin(), records_.end(), [&](auto& r) { return r.get() == record; });
  if (found == records_.end()) return;
  removed = std::move(*found);
  records_.erase(found);
}

std::shared_ptr<WindowRecord> WindowRegistry::find(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (auto& record : records_) {
    if (record->label == label) return record;
  }
  return nullptr;
}

// Returns a copy of the list, so callers can loop without the lock, and records removed in the
// meantime stay alive through the copied pointers.
std::vector<std::shared_ptr<WindowRecord>> WindowRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool WindowRegistry::empty() const {
  std::lock_guard lock(mutex_);
  return records_.empty();
}

WebviewWindow window_handle(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record) {
  return WebviewWindow(app, record->label, record);
}

void dispatch_window_event(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                           WindowEvent& event) {
  App handle(app);
  auto window = window_handle(app, record);
  // Plugins run first, in registration order, and then the application's handler, all on the same
  // event object, so each one sees changes made by the ones before it.
  for (auto& plugin : app->plugins) plugin->on_window_event(handle, window, event);
  if (app->window_event_handler) app->window_event_handler(window, event);
}

void dispatch_page_load(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                        const PageLoadEvent& event) {
  if (app->page_load_handler) app->page_load_handler(window_handle(app, record), event);
}

void window_destroyed(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record) {
  // The record is removed before Destroyed is dispatched, so handlers that list the windows no
  // longer see it, and the empty check below counts it as gone.
  app->windows.remove(record.get());
  WindowEvent event{WindowEventKind::Destroyed};
  dispatch_window_event(app, record, event);
  // The last window closing asks to exit, but only while app_run's loop runs: code that
  // drives the loop itself (tests, embedding) decides on its own when to end.
  if (!app->loop_running || app->exiting || !app->windows.empty()) return;
  RunEvent request{RunEventKind::ExitRequested, 0, false};
  emit_run_event(app, request);
  // If a run handler called run_event_prevent_exit, the process stays alive with no windows until
  // app_exit is called.
  if (!request.exit_prevented) exit_on_main(app, 0);
}

}  // namespace detail
}  // namespace olto::shell
