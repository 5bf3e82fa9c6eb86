#pragma once
// The page command "download_file": its arguments are decoded on the main thread, then the
// download runs on the pool for blocking work and answers the page when it has ended.
#include "shell/app.h"
#include "shell/bridge/command.h"

namespace olto {

// Starts the command and returns at once. Decodes the calling window and
// `params`; a decoding error is the answer, with no toast.
void start_download_file(const shell::App& app, shell::Invocation& invocation);

}  // namespace olto
