#pragma once
// The download folder of the running application: the configured `download_dir` read from
// the shared application record, resolved with the shell's user directories.
#include <optional>
#include <string>

#include "shell/app.h"
#include "util/download_names.h"
#include "util/result.h"

namespace olto {

// The configured setting; absent when the shared application record is not registered.
std::optional<std::string> configured_download_dir(const shell::App& app);

// The shell's path service as the folder rules want it.
DownloadDirSources shell_download_dir_sources();

// The folder, created when missing; errors as resolve_download_dir gives them.
Result<std::string> app_download_dir(const shell::App& app);

}  // namespace olto
