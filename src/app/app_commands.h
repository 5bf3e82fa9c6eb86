#pragma once
// Commands on the application as a whole: quitting, and showing the last download.
#include "shell/app.h"
#include "shell/bridge/command.h"
#include "util/result.h"

namespace olto {

inline constexpr const char* kNoFinishedDownload = "No finished download to show";

// Saves the window state (with the fullscreen flag for a fullscreen app), answers null and
// exits with status 0. The exit happens even when saving fails.
void quit_app(const shell::App& app, shell::Invocation& invocation);

// Shows the last finished download, from any window, selected in the file manager; the
// error is kNoFinishedDownload before any download finished, else the reveal's own text.
Status reveal_download(const shell::App& app);

}  // namespace olto
