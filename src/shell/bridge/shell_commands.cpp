#include "shell/bridge/shell_commands.h"

#include <gtk/gtk.h>

#include <cmath>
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

// Where a frame sits in the calling page (CSS pixels of the viewport), and for how long it
// has had the keyboard focus.
struct FrameArea {
  double left = 0, top = 0, width = 0, height = 0;
  bool focused = false;
  double focused_ms = 0;
  // A key that reached the desktop just before the page moved the focus on (Tab, then Enter
  // at once) was meant for the frame as well.
  static constexpr gint64 kFocusMoveSlackUs = 250 * 1000;
  bool holds(const RealPress& press, gint64 now_us) const {
    if (press.key) return focused && press.at_us >= now_us - static_cast<gint64>(focused_ms * 1000) - kFocusMoveSlackUs;
    return press.x >= left && press.x < left + width && press.y >= top && press.y < top + height;
  }
};

Result<std::optional<FrameArea>> frame_area_arg(const Invocation& invocation) {
  if (!invocation.args.is_object() || !invocation.args.contains("frame")) return std::optional<FrameArea>{};
  const auto& frame = invocation.args["frame"];
  FrameArea area;
  auto number = [&](const char* key, double& into) {
    if (!frame.contains(key) || !frame[key].is_number()) return false;
    into = frame[key].get<double>();
    return std::isfinite(into);
  };
  if (!frame.is_object() || !number("left", area.left) || !number("top", area.top) || !number("width", area.width) ||
      !number("height", area.height) || !number("focused_ms", area.focused_ms) || !frame.contains("focused") ||
      !frame["focused"].is_boolean()) {
    return make_error("invalid argument `frame`: expected left, top, width, height, focused and focused_ms");
  }
  area.focused = frame["focused"].get<bool>();
  return std::optional<FrameArea>(area);
}

// A frame's link leaves the app only for a press of a person inside that frame, and one
// press opens one link: the frame's own scripts can post links at will, and a person's
// activation lasts seconds and spreads to the whole page.
bool spend_frame_press(const App& app, const Invocation& invocation, const FrameArea& area) {
  auto window = app_get_webview_window(app, invocation.window_label);
  if (!window) return false;
  bool spent = false;
  gint64 now_us = g_get_monotonic_time();
  (void)webview_with_native(*window, [&](WebKitWebView* view) {
    spent = spend_real_press(view, [&](const RealPress& press) { return area.holds(press, now_us); }).has_value();
  });
  return spent;
}

void serve_open(const App& app, Invocation& invocation) {
  auto path = command_arg_string(invocation, "path");
  if (!path) return command_reject(invocation, path.error());
  auto with = command_arg_opt_string(invocation, "with");
  if (!with) return command_reject(invocation, with.error());
  // Naming a program would let a page choose what runs; only the default handler opens.
  if (*with) return command_reject(invocation, "Opening with a named program is not allowed");
  auto frame = frame_area_arg(invocation);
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
