/*
 * Ties the download folder rules to the running application: the setting comes from the registered
 * MultiWindowState, the user directories from the shell's path service, and each start hands
 * record keeping and the clean-up of abandoned downloads to the blocking pool.
 */
#include "app/download/download_folder.h"

#include "app/download/download_partial.h"
#include "app/window.h"
#include "shell/paths.h"
#include "shell/tasks.h"
#include "util/log.h"

namespace olto {

std::optional<std::string> configured_download_dir(const shell::App& app) {
  auto state = shell::app_state_try_get<MultiWindowState>(app);
  if (!state) return std::nullopt;
  return state->olto_config.download_dir;
}

DownloadDirSources shell_download_dir_sources() {
  auto text_of = [](Result<std::filesystem::path> path) -> Result<std::string> {
    // A path error passes through as it is; a found path becomes its text.
    return OLTO_TRY(std::move(path)).string();
  };
  return {[=] { return text_of(shell::path_download_dir()); }, [=] { return text_of(shell::path_home_dir()); }};
}

Result<std::string> app_download_dir(const shell::App& app) {
  return resolve_download_dir(configured_download_dir(app), shell_download_dir_sources());
}

void start_download_record(const shell::App& app, bool only_instance) {
  auto folder = shell::path_app_data_dir(app);
  // Without the data folder there is nowhere to record or clean, so only a line is logged.
  if (!folder) {
    log_line("Downloads are not recorded: " + folder.error());
    return;
  }
  std::optional<std::string> single;
  if (only_instance) single = (*folder / kDownloadRecordName).string();
  shell::runtime_spawn_blocking([records = (*folder / kDownloadRecordsFolder).string(), single] {
    keep_download_record(records);
    for (const std::string& path : remove_abandoned_downloads(records, single)) {
      log_line("Removed the unfinished download " + path + " that an earlier run left behind");
    }
  });
}

}  // namespace olto
