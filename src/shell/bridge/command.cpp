/*
 * Formats the bridge's refusal texts and passes answers to an invocation's reply channel, doing
 * nothing when the invocation has none. A result or status becomes either a resolve or a reject.
 */
#include "shell/bridge/command.h"

namespace olto::shell {

std::string command_not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void command_resolve(Invocation& invocation, nlohmann::json value) {
  if (invocation.reply) invocation.reply->resolve(std::move(value));
}

void command_reject(Invocation& invocation, std::string error) {
  if (invocation.reply) invocation.reply->reject(std::move(error));
}

void command_resolve_async(Invocation& invocation, Result<nlohmann::json> answer) {
  if (answer) {
    command_resolve(invocation, std::move(*answer));
  } else {
    command_reject(invocation, answer.error());
  }
}

// A failed status leaves through OLTO_TRY as the error; only success yields JSON null.
Result<nlohmann::json> command_null_answer(Status status) {
  OLTO_TRY(std::move(status));
  return nlohmann::json(nullptr);
}

}  // namespace olto::shell
