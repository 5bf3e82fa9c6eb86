#pragma once
// Single-instance handling as a shell plugin.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace olto::shell {

// Runs in the running instance for every later launch, with that launch's arguments and
// working directory, on the main thread: the service's own thread queues it there and
// goes on without waiting.
using SecondInstanceCallback = std::function<void(const App& app, const std::vector<std::string>& argv,
                                                  const std::string& cwd)>;

// At setup, before the application's setup hook opens any window: the first launch in the
// session starts serving later launches; a later launch hands over its arguments and ends
// with status 0 at once; without a session bus the launch runs on its own.
std::shared_ptr<Plugin> plugin_single_instance_new(SecondInstanceCallback callback);

// Whether this launch owns the single-instance name, so that no other instance of the
// program runs in the session now. False without the plugin or without a session bus.
bool app_is_only_instance(const App& app);

}  // namespace olto::shell
