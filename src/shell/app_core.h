#pragma once
// Internal: the state behind an App handle.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.h"
#include "shell/window_record.h"

namespace olto::shell::detail {

// Open windows by label, in the order they were made. Lookups may come from any thread;
// windows are added and removed on the main thread.
class WindowRegistry {
 public:
  bool add(const std::shared_ptr<WindowRecord>& record);
  void remove(const WindowRecord* record);
  std::shared_ptr<WindowRecord> find(const std::string& label) const;
  std::vector<std::shared_ptr<WindowRecord>> snapshot() const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WindowRecord>> records_;
};

struct AppCore {
  AppContext context;
  std::vector<std::shared_ptr<Plugin>> plugins;
  SetupHook setup_hook;
  PageLoadHandler page_load_handler;
  WindowEventHandler window_event_handler;
  CommandHandler command_handler;

  mutable std::mutex setups_mutex;
  std::vector<WebviewSetup> webview_setups;

  mutable std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  WindowRegistry windows;

  // Main thread only.
  RunEventHandler run_handler;
  bool started = false;
  bool loop_running = false;
  std::atomic<bool> exiting{false};

  std::vector<WebviewSetup> setups() const {
    std::lock_guard lock(setups_mutex);
    return webview_setups;
  }
};

// Window handle for a record.
WebviewWindow window_handle(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record);

// Called by the window code on the main thread.
void dispatch_window_event(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                           WindowEvent& event);
void dispatch_page_load(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                        const PageLoadEvent& event);
// A window is gone: tells the plugins and handler, and asks to exit after the last one.
void window_destroyed(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record);

}  // namespace olto::shell::detail
