#pragma once
// Showing files in the file manager as a shell plugin, and its operation.
#include <memory>
#include <string>

#include "shell/app.h"

namespace olto::shell {

std::shared_ptr<Plugin> plugin_opener_new();

// Shows the file at `path` selected in the desktop's file manager (see
// reveal_in_file_manager); any thread. A missing file is an error, not a launch.
Status opener_reveal_item(const App& app, const std::string& path);

}  // namespace olto::shell
