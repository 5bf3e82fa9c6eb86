#include "shell/bridge/shell_commands.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string_view>

#include "shell/real_presses.h"
#include "shell/webview.h"
#include "shell/window.h"

namespace olto::shell {
namespace {

constexpr std::string_view kWindowPrefix = "plugin:window|";
constexpr std::string_view kShellOpen = "plugin:shell|open";

// The window a window command acts on: the one its `label` names, else the caller.
Result<WebviewWindow> target_window(const App& app, const Invocation& invocation) {
  std::string name = OLTO_TRY(command_arg_opt_string(invocation, "label")).value_or(invocation.window_label);
  auto window = app_get_webview_window(app, name);
  if (!window) return make_error("window '" + name + "' not found");
  return *window;
}

Result<nlohmann::json> answer_of(Status status) { return command_null_answer(std::move(status)); }

template <class T>
Result<nlohmann::json> answer_of(Result<T> result) {
  return nlohmann::json(OLTO_TRY(std::move(result)));
}

// Asks the window manager to move the window with the pointer, as a title bar does.
// Only while the primary button is still down: the request comes from the page after a
// round trip, and a move begun after the release would keep the window on the pointer
// until the next click, which it would also swallow (the second press of a double click).
Status start_dragging(const WebviewWindow& window) {
  GtkWindow* gtk_window = OLTO_TRY(window_gtk_window(window));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gtk_window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("there is no pointer to drag with");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window));
  GdkModifierType buttons = GdkModifierType(0);
  if (gdk_window) gdk_device_get_state(pointer, gdk_window, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return ok_status();
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(gtk_window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  return ok_status();
}

using WindowCommand = std::function<Result<nlohmann::json>(const WebviewWindow&, const Invocation&)>;

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
  static const std::map<std::string, WindowCommand, std::less<>> commands = {
      {"close", [](const WebviewWindow& w, const Invocation&) { return answer_of(window_close(w)); }},
      {"start_dragging", [](const WebviewWindow& w, const Invocation&) { return answer_of(start_dragging(w)); }},
      {"is_fullscreen", [](const WebviewWindow& w, const Invocation&) { return answer_of(window_is_fullscreen(w)); }},
      {"set_fullscreen",
       [](const WebviewWindow& w, const Invocation& inv) -> Result<nlohmann::json> {
         return answer_of(window_set_fullscreen(w, OLTO_TRY(command_arg_bool(inv, "value"))));
       }},
      {"toggle_maximize",
       [](const WebviewWindow& w, const Invocation&) -> Result<nlohmann::json> {
         return answer_of(OLTO_TRY(window_is_maximized(w)) ? window_unmaximize(w) : window_maximize(w));
       }},
      {"maximize", [](const WebviewWindow& w, const Invocation&) { return answer_of(window_maximize(w)); }},
      {"minimize", [](const WebviewWindow& w, const Invocation&) { return answer_of(window_minimize(w)); }},
      {"theme",
       [](const WebviewWindow& w, const Invocation&) -> Result<nlohmann::json> {
         return nlohmann::json(OLTO_TRY(window_theme(w)) == Theme::Dark ? "dark" : "light");
       }},
      {"set_resizable",
       [](const WebviewWindow& w, const Invocation& inv) -> Result<nlohmann::json> {
         return answer_of(window_set_resizable(w, OLTO_TRY(command_arg_bool(inv, "value"))));
       }},
  };
  return commands;
}

// The frame a link comes from, as the calling page numbers its frames; none for a link of
// the page itself.
Result<std::optional<guint64>> frame_arg(const Invocation& invocation) {
  auto frame = OLTO_TRY(command_arg_opt_int(invocation, "frame"));
  if (!frame) return std::optional<guint64>{};
  if (*frame <= 0) {
    return make_error(command_invalid_args_message(
        invocation, "frame", "invalid value: " + std::to_string(*frame) + ", expected a frame number above 0"));
  }
  return std::optional<guint64>(static_cast<guint64>(*frame));
}

// A frame's link leaves the app only for a press of a person that landed in that frame, and
// one press opens one link: the frame's own scripts can post links at will, and a person's
// activation lasts seconds and spreads to the whole page.
bool spend_frame_press(const App& app, const Invocation& invocation, guint64 frame) {
  auto window = app_get_webview_window(app, invocation.window_label);
  if (!window) return false;
  bool spent = false;
  (void)webview_with_native(*window, [&](WebKitWebView* view) { spent = spend_press_for_frame_link(view, frame); });
  return spent;
}

void serve_open(const App& app, Invocation& invocation) {
  auto path = command_arg_string(invocation, "path");
  if (!path) return command_reject(invocation, path.error());
  auto with = command_arg_opt_string(invocation, "with");
  if (!with) return command_reject(invocation, with.error());
  // Naming a program would let a page choose what runs; only the default handler opens.
  if (*with) return command_reject(invocation, "Opening with a named program is not allowed");
  auto frame = frame_arg(invocation);
  if (!frame) return command_reject(invocation, frame.error());
  if (!shell_open_allowed(*path)) {
    return command_reject(invocation, "Not allowed to open '" + *path +
                                          "': only web, mail and telephone addresses are opened");
  }
  if (*frame && !spend_frame_press(app, invocation, **frame)) {
    return command_reject(invocation, "Not opened '" + *path + "': no click or key press in its frame asked for it");
  }
  shell_open_address(std::move(invocation), *path);
}

}  // namespace

bool serve_shell_command(const App& app, Invocation& invocation) {
  std::string_view command = invocation.command;
  if (command == kShellOpen) {
    serve_open(app, invocation);
    return true;
  }
  if (!command.starts_with(kWindowPrefix)) return false;
  auto entry = window_commands().find(command.substr(kWindowPrefix.size()));
  if (entry == window_commands().end()) return false;
  auto window = target_window(app, invocation);
  if (!window) {
    command_reject(invocation, window.error());
  } else {
    command_resolve_async(invocation, entry->second(*window, invocation));
  }
  return true;
}

}  // namespace olto::shell
