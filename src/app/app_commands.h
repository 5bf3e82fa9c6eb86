#pragma once
// Commands on the application as a whole: quitting.
#include "shell/app.h"
#include "shell/bridge/command.h"
#include "util/result.h"

namespace olto {

// Saves the window state (with the fullscreen flag for a fullscreen app), answers null and
// exits with status 0. The exit happens even when saving fails.
void quit_app(const shell::App& app, shell::Invocation& invocation);

}  // namespace olto
