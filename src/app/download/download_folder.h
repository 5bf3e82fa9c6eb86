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

// The record of the downloads under way, in the application's data folder.
inline constexpr char kDownloadRecordName[] = "downloads-under-way.jsonl";

// For the start of the only running instance: off the main thread, removes the unfinished
// downloads that a killed run recorded (remove_abandoned_downloads), one standard-error
// line for each, and from then on records this run's downloads.
void start_download_record(const shell::App& app);

}  // namespace olto
