#include "support/script_window.h"

#include <gtest/gtest.h>

#include "shell/bridge.h"
#include "shell/resources.h"
#include "support/page_eval.h"
#include "support/x11_window.h"
#include "util/url.h"

namespace olto::test {
namespace {

// The key sent after the keys under test; nothing in the program reacts to it.
constexpr const char* kMarkerKey = "F8";

// Watches, before any script of the program, for releases of the marker key. A capture
// listener on window runs before every listener of the program and the page.
constexpr const char* kMarkerWatcher =
    "window.__testMarkerReleases = 0;"
    "window.addEventListener('keyup', (e) => { if (e.key === 'F8') window.__testMarkerReleases++; }, true);";

void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string script_source(const std::string& entry) {
  if (entry.rfind("js:", 0) == 0) return entry.substr(3);
  auto text = shell::embedded_text("/olto/inject/" + entry + ".js");
  if (!text) {
    ADD_FAILURE() << "no embedded page script " << entry << ": " << text.error();
    return std::string();
  }
  return *text;
}

std::string origin_of(const std::string& url) {
  auto parsed = url_parse(url);
  return parsed ? parsed->origin().serialize() : std::string();
}

Status run_xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  gint status = 0;
  gchar* err_text = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err_text,
                    &status, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("xdotool did not run: " + message);
  }
  std::string stderr_text = err_text ? err_text : "";
  g_free(err_text);
  if (!g_spawn_check_wait_status(status, nullptr)) return make_error("xdotool failed: " + stderr_text);
  return ok_status();
}

std::vector<std::string> chord_keys(const std::string& chord) {
  std::vector<std::string> keys;
  gchar** split = g_strsplit(chord.c_str(), "+", -1);
  for (gchar** key = split; *key; ++key) keys.emplace_back(*key);
  g_strfreev(split);
  return keys;
}

// xdotool commands that hold the keys of a chord ("ctrl+shift+equal") down in order, or let
// them go in reverse, as a person does: the modifiers are still held when the main key
// comes up. ("xdotool key" lets the modifiers go first.)
std::vector<std::string> chord_down(const std::string& chord) {
  std::vector<std::string> args;
  for (const auto& key : chord_keys(chord)) args.insert(args.end(), {"keydown", key});
  return args;
}
std::vector<std::string> chord_up(const std::string& chord) {
  std::vector<std::string> args;
  auto keys = chord_keys(chord);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) args.insert(args.end(), {"keyup", *key});
  return args;
}

std::vector<std::string> chord_commands(const std::vector<std::string>& chords) {
  std::vector<std::string> args;
  for (const auto& chord : chords) {
    auto down = chord_down(chord);
    auto up = chord_up(chord);
    args.insert(args.end(), down.begin(), down.end());
    args.insert(args.end(), up.begin(), up.end());
  }
  return args;
}

}  // namespace

ScriptWindow::ScriptWindow(ScriptWindowOptions options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);

  if (options.bridge) {
    auto status = shell::bridge_install(view_, manager, options.label, [this](shell::BridgeCall call) {
      shell::Invocation& invocation = call.invocation;
      commands_.push_back({invocation.command, invocation.args, invocation.window_label, call.page_url});
      if (refused_origins.count(origin_of(call.page_url))) {
        shell::command_reject(invocation, shell::command_not_allowed_message(invocation.command));
      } else if (invocation.command == "plugin:window|is_fullscreen") {
        shell::command_resolve(invocation, fullscreen);
      } else if (invocation.command == "plugin:window|set_fullscreen") {
        fullscreen = invocation.args.value("value", false);
        shell::command_resolve(invocation, nullptr);
      } else {
        shell::command_resolve(invocation, nullptr);
      }
    });
    if (!status) ADD_FAILURE() << "bridge: " << status.error();
  }
  add_script(manager, "window.oltoConfig = " + options.config.dump(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  add_script(manager, kMarkerWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  for (const auto& entry : options.main_frame_scripts) {
    add_script(manager, script_source(entry), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  if (options.allow_clipboard_read) {
    g_signal_connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
                       webkit_permission_request_allow(request);
                       return TRUE;
                     }),
                     nullptr);
  }
  gtk_widget_show_all(window_);
}

ScriptWindow::~ScriptWindow() { gtk_widget_destroy(window_); }

std::vector<PageCommand> ScriptWindow::commands_named(const std::string& command) const {
  std::vector<PageCommand> out;
  for (const auto& c : commands_) {
    if (c.command == command) out.push_back(c);
  }
  return out;
}

bool ScriptWindow::load(const std::string& url) { return load_and_wait(view_, url); }

Status ScriptWindow::focus() {
  if (!wait_until([&] { return gtk_widget_get_mapped(window_); })) return make_error("window never mapped");
  auto focused = run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(window_))});
  if (!focused) return focused;
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (!wait_until([&] { return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(GTK_WIDGET(view_)); })) {
    return make_error("window did not take the focus");
  }
  return ok_status();
}

Status ScriptWindow::send_keys(const std::vector<std::string>& keys) {
  auto focused = focus();
  if (!focused) return focused;
  return run_xdotool(chord_commands(keys));
}

Status ScriptWindow::press(const std::vector<std::string>& keys) {
  auto before = run_in_page(view_, "return window.__testMarkerReleases;");
  if (!before) return make_error(before.error());
  std::vector<std::string> with_marker = keys;
  with_marker.push_back(kMarkerKey);
  auto pressed = send_keys(with_marker);
  if (!pressed) return pressed;
  int expected = before->get<int>() + 1;
  bool seen = wait_until([&] {
    auto now = run_in_page(view_, "return window.__testMarkerReleases;");
    return now && now->is_number() && now->get<int>() >= expected;
  });
  return seen ? ok_status() : make_error("the page never saw the marker key");
}

Status ScriptWindow::key_down(const std::string& keys) {
  auto focused = focus();
  if (!focused) return focused;
  return run_xdotool(chord_down(keys));
}

Status ScriptWindow::key_up(const std::string& keys) { return run_xdotool(chord_up(keys)); }

std::string clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void set_clipboard_text(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

}  // namespace olto::test
