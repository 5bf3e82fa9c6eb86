/*
 * Makes a bare GTK window with a webview for testing page scripts outside the full program.
 * Scripts are injected at document start in a fixed order, optionally alongside a command bridge
 * whose handler records each call and answers from simple state. Order matters: the bridge is
 * installed first, then the config object, so later scripts can read window.oltoConfig. After that
 * come the all-frame scripts, the key marker watcher and the main-frame scripts.
 */
#include "support/script_window.h"

#include <gtest/gtest.h>

#include "shell/bridge/bridge.h"
#include "shell/resources.h"
#include "support/page_eval.h"
#include "util/url.h"

namespace olto::test {
namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager keeps its own reference, so dropping ours here is all the cleanup needed.
  webkit_user_script_unref(script);
}

std::string script_source(const std::string& entry) {
  // An entry starting with "js:" is inline source, so "js:window.x = 1" gives "window.x = 1"; any
  // other entry names an embedded script under /olto/inject/.
  if (entry.rfind("js:", 0) == 0) return entry.substr(3);
  auto text = shell::embedded_text("/olto/inject/" + entry + ".js");
  if (!text) {
    ADD_FAILURE() << "no embedded page script " << entry << ": " << text.error();
    // A missing script is recorded as a test failure and injected as empty source, so the window
    // is still built.
    return std::string();
  }
  return *text;
}

std::string origin_of(const std::string& url) {
  auto parsed = url_parse(url);
  // An address that does not parse gives an empty origin.
  return parsed ? parsed->origin().serialize() : std::string();
}

}  // namespace

ScriptWindow::ScriptWindow(ScriptWindowOptions options)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      view_(WEBKIT_WEB_VIEW(webkit_web_view_new())),
      keys_(window_, view_) {
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);

  if (options.bridge) {
    auto status = shell::bridge_install(view_, manager, options.label, [this](shell::BridgeCall call) {
      shell::Invocation& invocation = call.invocation;
      commands_.push_back({invocation.command, invocation.args, invocation.window_label, call.page_url});
      // Refusal goes by the page's origin, so every page of a refused origin is rejected; each
      // call is recorded first either way.
      if (refused_origins.count(origin_of(call.page_url))) {
        shell::command_reject(invocation, shell::command_not_allowed_message(invocation.command));
      } else if (invocation.command == "plugin:window|is_fullscreen") {
        shell::command_resolve(invocation, fullscreen);
      } else if (invocation.command == "plugin:window|set_fullscreen") {
        // Fullscreen is plain state here: set_fullscreen stores its value argument (false when
        // absent), and is_fullscreen reads it back.
        fullscreen = invocation.args.value("value", false);
        shell::command_resolve(invocation, nullptr);
      } else {
        shell::command_resolve(invocation, nullptr);
      }
    });
    if (!status) ADD_FAILURE() << "bridge: " << status.error();
  }
  add_script(manager, "window.oltoConfig = " + options.config.dump(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& entry : options.all_frame_scripts) {
    add_script(manager, script_source(entry), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  add_script(manager, kKeyMarkerWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  for (const auto& entry : options.main_frame_scripts) {
    add_script(manager, script_source(entry), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  // Showing the window and the view comes after all scripts are added, so the first load already
  // gets every script.
  gtk_widget_show_all(window_);
}

ScriptWindow::~ScriptWindow() { gtk_widget_destroy(window_); }

// Copies the matching records in arrival order.
std::vector<PageCommand> ScriptWindow::commands_named(const std::string& command) const {
  std::vector<PageCommand> out;
  for (const auto& c : commands_) {
    if (c.command == command) out.push_back(c);
  }
  return out;
}

bool ScriptWindow::load(const std::string& url) { return load_and_wait(view_, url); }

}  // namespace olto::test
