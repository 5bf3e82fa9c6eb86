#include "app/download/download_partial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <mutex>
#include <unordered_map>

#include "util/download_names.h"
#include "util/log.h"
#include "util/os_error.h"

namespace olto {
namespace {

constexpr int kCreateAttempts = 100;

// The downloads under way, by partial path, with their final names; and whether the
// program is quitting. Its lock is held around creating, moving and removing those files,
// so that quitting never races a download that is just being created or completed.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> final_by_partial;
  bool quitting = false;
};

Registry& registry() {
  // Never destroyed: downloads may still end while the process exits.
  static auto* instance = new Registry;
  return *instance;
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    log_line("Failed to remove partial download " + path + ": " + os_error_text(errno));
  }
}

}  // namespace

Result<PartialDownload> create_partial_download(const std::string& target) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto reserved = create_download_file(target);
  for (int attempt = 0; reserved && attempt < kCreateAttempts; ++attempt) {
    reserved->fd.close();
    std::string partial = reserved->path + kPartialDownloadSuffix;
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      known.final_by_partial[partial] = reserved->path;
      return PartialDownload{reserved->path, partial, UniqueFd(fd)};
    }
    int error = errno;
    // The next name is looked for while ours still stands, so that it is not offered again.
    auto next = error == EEXIST ? create_download_file(reserved->path)
                                : Result<DownloadFile>(make_error(os_error_text(error)));
    remove_file(reserved->path);
    reserved = std::move(next);
  }
  if (!reserved) return Error{reserved.error()};
  remove_file(reserved->path);
  return make_error("no free download filename");
}

Status complete_partial_download(PartialDownload& download) {
  if (download.fd.close() != 0) return make_error(os_error_text(errno));
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  if (::rename(download.partial_path.c_str(), download.path.c_str()) != 0) return make_error(os_error_text(errno));
  known.final_by_partial.erase(download.partial_path);
  return ok_status();
}

void discard_partial_download(PartialDownload& download) {
  if (download.fd.valid()) download.fd.close();
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  // Once quitting, the files are gone already, and the names may be someone else's now.
  if (known.final_by_partial.erase(download.partial_path) == 0) return;
  remove_file(download.partial_path);
  remove_file(download.path);
}

void track_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.final_by_partial[path + kPartialDownloadSuffix] = path;
}

void forget_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.final_by_partial.erase(path + kPartialDownloadSuffix);
}

void discard_all_partial_downloads() {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.quitting = true;
  for (const auto& [partial, final_path] : known.final_by_partial) {
    // Without its partial file the name holds a finished download (the engine's downloads
    // of one address can outlive their entry): that stays.
    if (::unlink(partial.c_str()) == 0) {
      remove_file(final_path);
    } else if (errno != ENOENT) {
      log_line("Failed to remove partial download " + partial + ": " + os_error_text(errno));
    }
  }
  known.final_by_partial.clear();
}

namespace {

bool is_regular_file(const std::string& path, off_t* size = nullptr) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (size) *size = info.st_size;
  return true;
}

}  // namespace

std::vector<std::string> remove_abandoned_downloads(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return removed;  // no folder: nothing was left
  const std::string_view suffix = kPartialDownloadSuffix;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::string partial = entry.path().string();
    const std::string reserved = partial.substr(0, partial.size() - suffix.size());
    auto& known = registry();
    // Under the lock, so that a download of this run that is just being created is seen.
    std::lock_guard lock(known.mutex);
    if (known.quitting || known.final_by_partial.contains(partial)) continue;
    off_t size = -1;
    if (!is_regular_file(partial) || !is_regular_file(reserved, &size) || size != 0) continue;
    remove_file(partial);
    remove_file(reserved);
    removed.push_back(reserved);
  }
  return removed;
}

}  // namespace olto
