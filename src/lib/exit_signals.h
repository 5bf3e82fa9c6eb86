#pragma once
// The desktop ends a session with SIGTERM (and SIGHUP when the terminal goes away); Ctrl+C
// sends SIGINT. Each is taken as the user quitting, so nothing is lost.
#include "shell/app.h"

namespace olto {

// From now on SIGTERM, SIGINT and SIGHUP quit the application from its main loop, with the
// saves of a quit from the window, and exit status 0.
void quit_on_exit_signals(const shell::App& app);

}  // namespace olto
