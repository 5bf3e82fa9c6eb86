#include "app/commands.h"

#include <array>
#include <optional>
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
using shell::command_arg_app;
using shell::command_arg_window;
using shell::command_reject;
using shell::command_resolve;

// A row runs one command: decodes the shell-supplied values, then the page's arguments, in
// the order the row lists them; the first one that does not decode is the answer.
struct CommandRow {
  std::string_view name;
  void (*run)(const App& app, Invocation& invocation);
};

// Answers null, or the error text.
void answer_status(Invocation& invocation, const Status& status) {
  if (status) {
    command_resolve(invocation, nullptr);
  } else {
    command_reject(invocation, status.error());
  }
}

// Decodes one argument; on failure answers with its error and gives nothing.
template <class T>
std::optional<T> decoded(Invocation& invocation, Result<T> value) {
  if (!value) {
    command_reject(invocation, value.error());
    return std::nullopt;
  }
  return std::move(value).value();
}

void run_send_notification(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  // The calling window is decoded (it must still be open) but not used.
  if (!decoded(invocation, command_arg_window(app, invocation))) return;
  auto params = decoded(invocation, shell::command_arg_record(invocation, "params", notification_params_table()));
  if (!params) return;
  auto outcome = send_notification(*handle, *params);
  if (outcome) {
    command_resolve(invocation, write_notification_outcome(*outcome));
  } else {
    command_reject(invocation, outcome.error());
  }
}

void run_close_notification(const App& app, Invocation& invocation) {
  if (!decoded(invocation, command_arg_app(app, invocation))) return;
  if (!decoded(invocation, command_arg_window(app, invocation))) return;
  auto id = decoded(invocation, shell::command_arg_string(invocation, "id"));
  if (!id) return;
  answer_status(invocation, close_notification(*id));
}

void run_increment_dock_badge(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  answer_status(invocation, increment_dock_badge(*handle));
}

void run_set_dock_badge(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  auto count = decoded(invocation, shell::command_arg_opt_int(invocation, "count"));
  if (!count) return;
  answer_status(invocation, set_dock_badge(*handle, *count));
}

void run_set_dock_badge_label(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  auto label = decoded(invocation, shell::command_arg_opt_string(invocation, "label"));
  if (!label) return;
  answer_status(invocation, set_dock_badge_label(*handle, *label));
}

void run_clear_dock_badge(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  answer_status(invocation, clear_dock_badge(*handle));
}

// Async: decoding, too, happens in the task.
void run_update_theme_mode(const App& app, Invocation& invocation) {
  shell::command_spawn_async(app, std::move(invocation), [app = shell::app_handle_clone(app)](Invocation& task) {
    auto handle = decoded(task, command_arg_app(app, task));
    if (!handle) return;
    auto mode = decoded(task, shell::command_arg_string(task, "mode"));
    if (!mode) return;
    update_theme_mode(*handle, *mode);
    shell::command_resolve_async(task, nlohmann::json(nullptr));
  });
}

void run_set_zoom(const App& app, Invocation& invocation) {
  auto window = decoded(invocation, command_arg_window(app, invocation));
  if (!window) return;
  auto percent = decoded(invocation, shell::command_arg_f64(invocation, "percent"));
  if (!percent) return;
  answer_status(invocation, set_zoom(*window, *percent));
}

void run_webview_navigate(const App& app, Invocation& invocation) {
  auto window = decoded(invocation, command_arg_window(app, invocation));
  if (!window) return;
  auto action = decoded(invocation, shell::command_arg_string(invocation, "action"));
  if (!action) return;
  answer_status(invocation, webview_navigate(*window, *action));
}

// There is no title bar colour to set on this platform; the channels are only checked.
void run_set_title_bar_color(const App& app, Invocation& invocation) {
  if (!decoded(invocation, command_arg_window(app, invocation))) return;
  for (const char* channel : {"red", "green", "blue"}) {
    if (!decoded(invocation, shell::command_arg_u8(invocation, channel))) return;
  }
  command_resolve(invocation, nullptr);
}

void run_quit_app(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  quit_app(*handle, invocation);
}

void run_reveal_download(const App& app, Invocation& invocation) {
  auto handle = decoded(invocation, command_arg_app(app, invocation));
  if (!handle) return;
  answer_status(invocation, reveal_download(*handle));
}

// In matching order.
constexpr std::array kCommandTable{
    CommandRow{"download_file", start_download_file},
    CommandRow{"send_notification", run_send_notification},
    CommandRow{"close_notification", run_close_notification},
    CommandRow{"increment_dock_badge", run_increment_dock_badge},
    CommandRow{"set_dock_badge", run_set_dock_badge},
    CommandRow{"set_dock_badge_label", run_set_dock_badge_label},
    CommandRow{"clear_dock_badge", run_clear_dock_badge},
    CommandRow{"update_theme_mode", run_update_theme_mode},
    CommandRow{"set_zoom", run_set_zoom},
    CommandRow{"webview_navigate", run_webview_navigate},
    CommandRow{"set_title_bar_color", run_set_title_bar_color},
    CommandRow{"quit_app", run_quit_app},
    CommandRow{"reveal_download", run_reveal_download},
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
