#pragma once
// The one-shot setup hook: runs on the main thread when the event loop first reports that it
// is ready, before any window exists, and turns the configuration into the running app.
#include <string>
#include <vector>

#include "app/config.h"
#include "lib/startup_options.h"
#include "shell/app.h"
#include "util/result.h"

namespace olto {

// One origin pattern per "web" window record, duplicates dropped, in record order. Fails
// with the URL parser's error or the pattern rules' errors.
Result<std::vector<std::string>> configured_origin_patterns(const OltoConfig& config);

struct SetupInputs {
  ShellConfig shell_config;
  OltoConfig config;
  StartupOptions options;
  RevealFlag initial_reveal_done;
};

Status setup_app(const shell::App& app, const SetupInputs& inputs);

}  // namespace olto
