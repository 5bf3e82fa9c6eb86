#pragma once
// The last finished download: registered once by the setup hook, written when a download
// finishes (in a download task or the webview's download handler), read by reveal_download.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.h"
#include "util/result.h"

namespace olto {

inline constexpr const char* kNoFinishedDownload = "No finished download to show";

struct LastDownload {
  LastDownload() = default;
  LastDownload(LastDownload&& other) noexcept : path(std::move(other.path)) {}

  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

// Stores `path` as the application's last finished download, when that record is
// registered.
void record_last_download(const shell::App& app, const std::string& path);

// Shows the last finished download, from any window, selected in the file manager, without
// waiting for the file manager: `revealed` runs once on the main thread. The error is
// kNoFinishedDownload before any download finished, else the reveal's own text.
void reveal_download(const shell::App& app, std::function<void(Status)> revealed);

}  // namespace olto
