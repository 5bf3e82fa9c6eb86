#pragma once
// The window-state persistence as a shell plugin, and the save on request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/window_state/window_state.h"

namespace olto::shell {

// Restores every window that `filter` tracks with `restore_flags` when it is created and
// saves them with the same flags at exit. The file is `file_name` (by default
// ".window-state.json") in the application configuration directory.
std::shared_ptr<Plugin> plugin_window_state_new(std::uint32_t restore_flags,
                                                WindowStateFilter filter,
                                                std::optional<std::string> file_name = {});

// Saves the flagged state of every open tracked window now; from any thread.
Status window_state_save(const App& app, std::uint32_t flags);

}  // namespace olto::shell
