#pragma once
// Showing files in the file manager as a shell plugin, and its operation.
#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"

namespace olto::shell {

std::shared_ptr<Plugin> plugin_opener_new();

// Shows the file at `path` selected in the desktop's file manager (see
// reveal_in_file_manager) without waiting for it; on the main thread, and `revealed` runs
// once on the main thread. A missing file is an error, not a launch.
void opener_reveal_item(const App& app, const std::string& path, std::function<void(Status)> revealed);

}  // namespace olto::shell
