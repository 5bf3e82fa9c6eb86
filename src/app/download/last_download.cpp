#include "app/download/last_download.h"

#include "shell/opener_plugin.h"

namespace olto {

void record_last_download(const shell::App& app, const std::string& path) {
  auto last = shell::app_state_try_get<LastDownload>(app);
  if (!last) return;
  std::lock_guard lock(last->mutex);
  last->path = path;
}

Status reveal_download(const shell::App& app) {
  std::optional<std::filesystem::path> path;
  if (auto last = shell::app_state_try_get<LastDownload>(app)) {
    std::lock_guard lock(last->mutex);
    path = last->path;
  }
  if (!path) return make_error(kNoFinishedDownload);
  return shell::opener_reveal_item(app, path->string());
}

}  // namespace olto
