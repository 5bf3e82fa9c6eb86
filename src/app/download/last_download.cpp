/*
 * Keeps the path of the application's last finished download under its own mutex and reveals it in
 * the file manager. Without a registered LastDownload, recording does nothing and revealing
 * reports kNoFinishedDownload.
 */
#include "app/download/last_download.h"

#include "shell/opener_plugin.h"

namespace olto {

void record_last_download(const shell::App& app, const std::string& path) {
  auto last = shell::app_state_try_get<LastDownload>(app);
  if (!last) return;
  std::lock_guard lock(last->mutex);
  last->path = path;
}

void reveal_download(const shell::App& app, std::function<void(Status)> revealed) {
  std::optional<std::filesystem::path> path;
  if (auto last = shell::app_state_try_get<LastDownload>(app)) {
    std::lock_guard lock(last->mutex);
    path = last->path;
  }
  // The lock is already released, so the file manager call never runs while holding the mutex.
  if (!path) return revealed(make_error(kNoFinishedDownload));
  shell::opener_reveal_item(app, path->string(), std::move(revealed));
}

}  // namespace olto
