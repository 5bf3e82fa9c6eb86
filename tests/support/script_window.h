#pragma once
// A window like the program's, for testing the page scripts: a GTK window with one webview
// that carries the real page command bridge, the page configuration and the program's
// all-frame scripts in every frame, and the program's main-frame page scripts in the order
// the window builder adds them. The commands that pages send are recorded and answered
// here, in place of the command handler and the shell's own commands.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "support/key_presses.h"
#include "util/result.h"

namespace olto::test {

struct PageCommand {
  std::string command;
  nlohmann::json args;
  std::string label;
  std::string page_url;
};

struct ScriptWindowOptions {
  // window.oltoConfig, installed first, in all frames.
  nlohmann::json config = nlohmann::json::object();
  std::string label = "olto";
  // Without the bridge, pages find no __SHELL_INTERNALS__.
  bool bridge = true;
  // Main-frame scripts after the all-frame ones, in order: names of embedded page scripts
  // ("native_handle" is "/olto/inject/native_handle.js"), or, starting with "js:", script
  // text of the test's own.
  std::vector<std::string> main_frame_scripts = {"native_handle", "event"};
  // Scripts for every frame, installed right after the configuration as the program does
  // (names or "js:" text, as above).
  std::vector<std::string> all_frame_scripts = {"link_policy", "sign_in_detection", "frame_links"};
};

class ScriptWindow {
 public:
  explicit ScriptWindow(ScriptWindowOptions options);
  ~ScriptWindow();
  ScriptWindow(const ScriptWindow&) = delete;
  ScriptWindow& operator=(const ScriptWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* window() const { return window_; }

  // Commands that reached the native side, in order of arrival.
  const std::vector<PageCommand>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }
  // Commands named `command`, in order.
  std::vector<PageCommand> commands_named(const std::string& command) const;

  // Pages from these origins ("http://127.0.0.2:41234") are refused every command as by
  // a capability that does not cover them.
  std::set<std::string> refused_origins;
  // The window's fullscreen state as "plugin:window|is_fullscreen" reports it and
  // "plugin:window|set_fullscreen" sets it.
  bool fullscreen = false;

  // Loads `url` and waits until the page has run its DOMContentLoaded listeners.
  bool load(const std::string& url);
  // Real key presses (see KeyPresser).
  KeyPresser& keys() { return keys_; }
  Status press(const std::vector<std::string>& chords) { return keys_.press(chords); }

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  KeyPresser keys_;
  std::vector<PageCommand> commands_;
};

}  // namespace olto::test
