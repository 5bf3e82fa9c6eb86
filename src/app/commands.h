#pragma once
// The program's own page commands: the one handler the shell calls for every command that
// passed its permission check.
#include "shell/app.h"
#include "shell/bridge/command.h"

namespace olto {

// Serves the command if the table has its name (exact, case-sensitive): decodes the
// arguments in the row's order, runs it and answers once (or starts a task that will), and
// returns true. Any other name: false, unanswered, so that the shell answers "not found".
// Main thread.
bool dispatch_command(const shell::App& app, shell::Invocation& invocation);

}  // namespace olto
