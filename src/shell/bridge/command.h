#pragma once
// Page commands: what the page command bridge hands to a command handler, the argument
// decoders, and the one-shot answer channel.
//
// Road of one command: the page calls invoke(command, args) on the shell's internal page
// object; the bridge checks the capabilities for the calling window's label and page origin,
// then calls the application's command handler with an Invocation. The handler returns false
// for a name it does not serve (the bridge then answers "Command {} not found"); otherwise it
// answers exactly once, synchronously or later from a task.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json/json_record.h"
#include "util/result.h"

namespace olto::shell {

class App;            // shell/app.h
class WebviewWindow;  // shell/window.h

// One-shot answer channel. Answering twice, or after the page or window is gone, is
// dropped safely. Thread-safe: may be answered from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string error) = 0;
};

struct Invocation {
  std::string command;        // e.g. "set_zoom" or "plugin:window|close"
  nlohmann::json args;        // the page's argument object
  std::string window_label;   // label of the window whose page sent it
  std::shared_ptr<CommandReply> reply;
};

// Returns whether it served the command name.
using CommandHandler = std::function<bool(const App& app, Invocation& invocation)>;

// The bridge's own answers: to a command that no capability grants
// ("Command {} not allowed by ACL") and to a granted command that nothing serves
// ("Command {} not found").
std::string command_not_allowed_message(std::string_view command);
std::string command_not_found_message(std::string_view command);

// Answers (each answers at most once; later answers are ignored).
void command_resolve(Invocation& invocation, nlohmann::json value);
void command_reject(Invocation& invocation, std::string error);
// Resolves with the value, or rejects with the error: the answer of a command that gives
// a result, at once or later (from any thread, as every answer).
void command_resolve_async(Invocation& invocation, Result<nlohmann::json> answer);
// The answer of a command that gives nothing but success: null, or the error.
Result<nlohmann::json> command_null_answer(Status status);

// Starts an asynchronous command body on the worker pool; it must answer exactly once.
void command_spawn_async(const App& app, Invocation invocation,
                         std::function<void(Invocation&)> body);

// Argument decoders. Errors are the bridge's texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
Result<WebviewWindow> command_arg_window(const App& app, const Invocation& invocation);
Result<std::string> command_arg_string(const Invocation& invocation, const std::string& key);
Result<std::optional<std::string>> command_arg_opt_string(const Invocation& invocation,
                                                          const std::string& key);
Result<std::optional<std::int64_t>> command_arg_opt_int(const Invocation& invocation,
                                                        const std::string& key);
Result<double> command_arg_f64(const Invocation& invocation, const std::string& key);
Result<std::uint8_t> command_arg_u8(const Invocation& invocation, const std::string& key);
Result<bool> command_arg_bool(const Invocation& invocation, const std::string& key);

// "command {} missing required key {}" and "invalid args `{}` for command `{}`: {}".
std::string command_missing_key_message(const Invocation& invocation, const std::string& key);
std::string command_invalid_args_message(const Invocation& invocation, const std::string& key,
                                         const std::string& reason);

// The JSON text of a required argument (for record readers); missing: the missing-key error.
Result<std::string> command_arg_json_text(const Invocation& invocation, const std::string& key);

// A record argument read by its table (see shell/json/json_record.h); the reader's own message
// (without position) goes into the invalid-args text.
template <class T>
Result<T> command_arg_record(const Invocation& invocation, const std::string& key,
                             const RecordTable<T>& table) {
  auto record = read_json_record(OLTO_TRY(command_arg_json_text(invocation, key)), table);
  if (!record) return make_error(command_invalid_args_message(invocation, key, record.error().message));
  return std::move(record).value();
}

}  // namespace olto::shell
