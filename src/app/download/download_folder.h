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

// The records of the downloads under way, one for each running program, in this folder of
// the application's data folder; and the one record that earlier versions kept beside it.
inline constexpr char kDownloadRecordsFolder[] = "downloads-under-way";
inline constexpr char kDownloadRecordName[] = "downloads-under-way.jsonl";

// For every start: off the main thread, records this run's downloads in a record of its
// own, then removes the unfinished downloads that ended runs recorded
// (remove_abandoned_downloads), one standard-error line for each. The earlier versions'
// record is read only by the only running instance: those versions kept it without a lock,
// and only while no other instance ran.
void start_download_record(const shell::App& app, bool only_instance);

}  // namespace olto
