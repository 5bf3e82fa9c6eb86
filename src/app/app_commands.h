#pragma once
// Commands on the application as a whole: quitting.
#include "shell/app.h"
#include "shell/bridge/command.h"
#include "util/result.h"

namespace olto {

// The user quits: saves the window state (with the fullscreen flag for a fullscreen app)
// and exits with status 0, through the ordinary exit (its saves included). The exit happens
// even when saving fails.
void quit_application(const shell::App& app);

// quit_application for the page: answers null first.
void quit_app(const shell::App& app, shell::Invocation& invocation);

}  // namespace olto
