#pragma once
// The program's own main window, for testing its page scripts where they really run: an
// application with the shell's command bridge, capability check and window commands, the
// configured web origin granted as start-up grants it, and the window made by the
// program's window builder (page configuration and page scripts in their real order).
//
// Every command that passed the capability check is written down. Unless a test gives the
// program's own command handler, a stand-in answers null; its "set_zoom" also sets the
// calling window's zoom, as the real command does, so a test can see whether the view
// changed. Close requests of the window under test are written down and refused, so it
// stays; other windows (those its pages open) close as usual.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/shell_config.h"
#include "shell/app.h"
#include "support/key_presses.h"
#include "util/result.h"

namespace olto::test {

// The program's own configuration documents, as the installed program carries them.
Result<OltoConfig> shipped_config();
Result<ShellConfig> shipped_shell_config();

struct HandledCommand {
  std::string command;
  nlohmann::json args;
  bool operator==(const HandledCommand&) const = default;
};

struct ProgramWindowOptions {
  // The first window record's address; its origin is granted the program's permissions.
  std::string configured_url;
  // Further changes to the first window record.
  std::function<void(WindowConfig&)> configure;
  // The configuration's proxy: a loopback server can then serve pages for any host name.
  std::string proxy_url;
  // A page-requested window ("olto-popup-1", opened on the configured address) instead of
  // the main window.
  bool page_requested = false;
  // The handler that commands reach after being written down, instead of the stand-in.
  shell::CommandHandler command_handler;
  // Shell plugins, set up (in order) before start-up's own set-up, as the program does.
  std::vector<std::shared_ptr<shell::Plugin>> plugins;
};

class ProgramWindow {
 public:
  explicit ProgramWindow(const ProgramWindowOptions& options);
  // The main window with the shipped record, configured to `configured_url`.
  explicit ProgramWindow(const std::string& configured_url);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Whether the window was made and its first page loaded; else why not.
  const std::string& error() const { return error_; }

  WebKitWebView* view() const { return view_; }
  GtkWidget* toplevel() const { return toplevel_; }
  const shell::WebviewWindow& window() const { return *window_; }
  const shell::App& app() const { return *app_; }
  KeyPresser& keys() { return *keys_; }

  // Commands that reached the program's handler, in order; cleared with clear().
  const std::vector<HandledCommand>& handled() const { return handled_; }
  // Close requests of the window since clear().
  int close_requests() const { return close_requests_; }
  void clear() {
    handled_.clear();
    close_requests_ = 0;
  }

  // Loads `url` and waits until the load has finished.
  bool load(const std::string& url);

 private:
  std::optional<shell::App> app_;
  std::optional<shell::WebviewWindow> window_;
  GtkWidget* toplevel_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<KeyPresser> keys_;
  std::vector<HandledCommand> handled_;
  int close_requests_ = 0;
  std::string error_;
};

}  // namespace olto::test
