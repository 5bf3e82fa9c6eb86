#pragma once
// Commands on the application as a whole: quitting, and showing the last download.
#include "shell/app.h"
#include "shell/command.h"
#include "util/result.h"

namespace olto {

inline constexpr const char* kNoFinishedDownload = "No finished download to show";

// The user quits: saves the window state (with the fullscreen flag for a fullscreen app)
// and exits with status 0, through the ordinary exit (its saves included). The exit happens
// even when saving fails.
void quit_application(const shell::App& app);

// quit_application for the page: answers null first.
void quit_app(const shell::App& app, shell::Invocation& invocation);

// Shows the last finished download, from any window, selected in the file manager; the
// error is kNoFinishedDownload before any download finished, else the reveal's own text.
Status reveal_download(const shell::App& app);

}  // namespace olto
