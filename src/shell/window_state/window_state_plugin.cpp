/*
 * Connects WindowStatePersistence to the application's lifecycle. At setup it finds the
 * configuration folder, clears stale temporaries of an interrupted save, builds the persistence
 * (which loads the file) and registers it in the app state. Each created window is then restored,
 * and the state is saved at exit. window_state_save finds the same object through the app state
 * and runs the save on the main thread. Failures in the hooks are logged, never returned, so a
 * window-state problem never stops the application.
 */
#include "shell/window_state/window_state_plugin.h"

#include <utility>

#include "shell/paths.h"
#include "shell/tasks.h"
#include "shell/window_state/window_state_file.h"
#include "util/log.h"

namespace olto::shell {
namespace {

// The shared record through which window_state_save finds the persistence. The persistence
// itself is used on the main thread only.
struct WindowStateAccess {
  // Shares ownership with the plugin's persistence_, so the hooks and window_state_save act on one
  // object.
  std::shared_ptr<WindowStatePersistence> persistence;
};

class WindowStatePlugin : public Plugin {
 public:
  WindowStatePlugin(std::uint32_t restore_flags, WindowStateFilter filter, std::string file_name)
      : restore_flags_(restore_flags), filter_(std::move(filter)), file_name_(std::move(file_name)) {}

  std::string name() const override { return "window-state"; }

  Status on_setup(const App& app) override {
    auto folder = path_app_config_dir(app);
    if (!folder) {
      // Windows still open, just as they were built.
      log_line("Window state is not kept: " + folder.error());
      return ok_status();
    }
    const std::string path = (*folder / file_name_).string();
    // Runs before the persistence exists. Only temporaries older than a minute go, so another
    // instance's save still under way is left alone.
    remove_stale_window_state_temporaries(path);
    persistence_ = std::make_shared<WindowStatePersistence>(path, restore_flags_, filter_);
    // Without this registration window_state_save reports that the plugin is not set up.
    app_state_manage(app, WindowStateAccess{persistence_});
    return ok_status();
  }

  void on_window_created(const App&, const WebviewWindow& window) override {
    // Null when no configuration folder was found, so the hooks do nothing and windows stay as
    // built.
    if (!persistence_) return;
    auto native = window_gtk_window(window);
    // A window without a GtkWindow has nothing to restore or follow.
    if (!native) return;
    if (auto restored = persistence_->window_created(window.label(), *native); !restored) {
      log_line("Could not restore the state of window '" + window.label() + "': " +
               restored.error());
    }
  }

  void on_exit(const App&) override {
    if (!persistence_) return;
    if (auto saved = persistence_->save_at_exit(); !saved) {
      log_line("Could not save the window state: " + saved.error());
    }
  }

 private:
  std::uint32_t restore_flags_;
  WindowStateFilter filter_;
  std::string file_name_;
  std::shared_ptr<WindowStatePersistence> persistence_;
};

}  // namespace

std::shared_ptr<Plugin> plugin_window_state_new(std::uint32_t restore_flags,
                                                WindowStateFilter filter,
                                                std::optional<std::string> file_name) {
  return std::make_shared<WindowStatePlugin>(restore_flags, std::move(filter),
                                             file_name.value_or(kWindowStateFileName));
}

Status window_state_save(const App& app, std::uint32_t flags) {
  auto access = app_state_try_get<WindowStateAccess>(app);
  if (!access) return make_error("the window-state plugin is not set up");
  // The persistence changes GtkWindows, so the save runs on the main thread, and this call waits
  // for its status.
  return run_on_main_sync([&] { return access->persistence->save(flags); });
}

}  // namespace olto::shell
