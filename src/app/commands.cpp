#include "app/commands.h"

#include <array>
#include <string_view>
#include <utility>

#include "app/app_commands.h"
#include "app/download/last_download.h"
#include "app/download/download_command.h"
#include "app/launcher_badge.h"
#include "app/navigation.h"
#include "app/notification.h"
#include "app/theme_mode.h"
#include "app/zoom.h"

namespace olto {
namespace {

using shell::App;
using shell::Invocation;
using shell::command_arg_window;
using shell::command_null_answer;
using Answer = Result<nlohmann::json>;

// A row runs one command. Most rows decode the calling window (when they need it), then the
// page's arguments, in that order, and answer with what the command gives; the first value
// that does not decode is the answer.
struct CommandRow {
  std::string_view name;
  void (*run)(const App& app, Invocation& invocation);
};

// Runs `command` and answers with its value or its error.
template <Answer (*command)(const App&, const Invocation&)>
void answered(const App& app, Invocation& invocation) {
  shell::command_resolve_async(invocation, command(app, invocation));
}

// Answers when the desktop has: the main thread goes on meanwhile.
void start_send_notification(const App& app, Invocation& invocation) {
  // The calling window is decoded (it must still be open) but not used.
  if (auto window = command_arg_window(app, invocation); !window) {
    return shell::command_reject(invocation, window.error());
  }
  auto params = shell::command_arg_record(invocation, "params", notification_params_table());
  if (!params) return shell::command_reject(invocation, params.error());
  send_notification(app, *params, [call = std::move(invocation)](Result<NotificationOutcome> outcome) mutable {
    if (!outcome) return shell::command_reject(call, outcome.error());
    shell::command_resolve(call, write_notification_outcome(*outcome));
  });
}

Answer run_close_notification(const App& app, const Invocation& invocation) {
  OLTO_TRY(command_arg_window(app, invocation));
  return command_null_answer(close_notification(OLTO_TRY(shell::command_arg_string(invocation, "id"))));
}

Answer run_increment_dock_badge(const App& app, const Invocation&) {
  return command_null_answer(increment_dock_badge(app));
}

Answer run_set_dock_badge(const App& app, const Invocation& invocation) {
  return command_null_answer(set_dock_badge(app, OLTO_TRY(shell::command_arg_opt_int(invocation, "count"))));
}

Answer run_set_dock_badge_label(const App& app, const Invocation& invocation) {
  return command_null_answer(set_dock_badge_label(app, OLTO_TRY(shell::command_arg_opt_string(invocation, "label"))));
}

Answer run_clear_dock_badge(const App& app, const Invocation&) { return command_null_answer(clear_dock_badge(app)); }

Answer run_update_theme_mode(const App& app, const Invocation& invocation) {
  update_theme_mode(app, OLTO_TRY(shell::command_arg_string(invocation, "mode")));
  return nlohmann::json(nullptr);
}

Answer run_set_zoom(const App& app, const Invocation& invocation) {
  auto window = OLTO_TRY(command_arg_window(app, invocation));
  return command_null_answer(set_zoom(window, OLTO_TRY(shell::command_arg_f64(invocation, "percent"))));
}

Answer run_webview_navigate(const App& app, const Invocation& invocation) {
  auto window = OLTO_TRY(command_arg_window(app, invocation));
  return command_null_answer(webview_navigate(window, OLTO_TRY(shell::command_arg_string(invocation, "action"))));
}

// There is no title bar colour to set on this platform; the channels are only checked.
Answer run_set_title_bar_color(const App& app, const Invocation& invocation) {
  OLTO_TRY(command_arg_window(app, invocation));
  for (const char* channel : {"red", "green", "blue"}) OLTO_TRY(shell::command_arg_u8(invocation, channel));
  return nlohmann::json(nullptr);
}

// Answers when the file manager has: the main thread goes on meanwhile.
void start_reveal_download(const App& app, Invocation& invocation) {
  reveal_download(app, [call = std::move(invocation)](Status revealed) mutable {
    shell::command_resolve_async(call, command_null_answer(std::move(revealed)));
  });
}

// In matching order.
constexpr std::array kCommandTable{
    CommandRow{"download_file", start_download_file},
    CommandRow{"send_notification", start_send_notification},
    CommandRow{"close_notification", answered<run_close_notification>},
    CommandRow{"increment_dock_badge", answered<run_increment_dock_badge>},
    CommandRow{"set_dock_badge", answered<run_set_dock_badge>},
    CommandRow{"set_dock_badge_label", answered<run_set_dock_badge_label>},
    CommandRow{"clear_dock_badge", answered<run_clear_dock_badge>},
    CommandRow{"update_theme_mode", answered<run_update_theme_mode>},
    CommandRow{"set_zoom", answered<run_set_zoom>},
    CommandRow{"webview_navigate", answered<run_webview_navigate>},
    CommandRow{"set_title_bar_color", answered<run_set_title_bar_color>},
    CommandRow{"quit_app", quit_app},
    CommandRow{"reveal_download", start_reveal_download},
};

}  // namespace

bool dispatch_command(const App& app, Invocation& invocation) {
  for (const CommandRow& row : kCommandTable) {
    if (row.name == invocation.command) {
      row.run(app, invocation);
      return true;
    }
  }
  return false;
}

}  // namespace olto
