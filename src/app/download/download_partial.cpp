#include "app/download/download_partial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/download/download_record.h"
#include "util/download_names.h"
#include "util/log.h"
#include "util/os_error.h"

namespace olto {
namespace {

constexpr int kCreateAttempts = 100;

// The downloads under way, by partial path, with their reserved names; the record of them;
// and whether the program is quitting. Its lock is held around creating, moving and
// removing those files, so that quitting never races a download that is just being
// created or completed, and the record is written in the order of those changes.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, ReservedName> reserved_by_partial;
  DownloadRecord record;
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

// Under the lock.
void track(Registry& known, ReservedName name) {
  known.record.reserve(name);
  std::string partial = name.path + kPartialDownloadSuffix;
  known.reserved_by_partial[partial] = std::move(name);
}

// Under the lock: the entry of `partial`, taken out of the registry and the record.
std::optional<ReservedName> untrack(Registry& known, const std::string& partial) {
  auto entry = known.reserved_by_partial.find(partial);
  if (entry == known.reserved_by_partial.end()) return std::nullopt;
  ReservedName name = std::move(entry->second);
  known.reserved_by_partial.erase(entry);
  known.record.release(name.path);
  return name;
}

// The reserved name and its partial file go, unless the name no longer is the empty file
// reserved (a finished download was moved over it): then both stay.
void remove_unfinished(const ReservedName& name) {
  if (!still_reserved(name)) return;
  remove_file(name.path + kPartialDownloadSuffix);
  remove_file(name.path);
}

}  // namespace

Result<PartialDownload> create_partial_download(const std::string& target) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto reserved = create_download_file(target);
  for (int attempt = 0; reserved && attempt < kCreateAttempts; ++attempt) {
    auto name = reserved_name_of(reserved->fd.get(), reserved->path);
    reserved->fd.close();
    if (!name) {
      remove_file(reserved->path);
      return Error{name.error()};
    }
    std::string partial = reserved->path + kPartialDownloadSuffix;
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      track(known, std::move(name).value());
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
  untrack(known, download.partial_path);
  return ok_status();
}

void discard_partial_download(PartialDownload& download) {
  if (download.fd.valid()) download.fd.close();
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  // Once quitting, the files are gone already, and the names may be someone else's now.
  if (!untrack(known, download.partial_path)) return;
  remove_file(download.partial_path);
  remove_file(download.path);
}

void track_engine_download(const DownloadFile& file) {
  auto name = reserved_name_of(file.fd.get(), file.path);
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  // Without its identity the name is only known for the exit, not recorded.
  if (!name) name = ReservedName{file.path};
  track(known, std::move(name).value());
}

void forget_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  untrack(known, path + kPartialDownloadSuffix);
}

void discard_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (auto name = untrack(known, path + kPartialDownloadSuffix)) remove_unfinished(*name);
}

void discard_all_partial_downloads() {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.quitting = true;
  // Without its empty reserved name, the name holds a finished download (the engine's
  // downloads of one address can outlive their entry): that stays.
  for (const auto& [partial, name] : known.reserved_by_partial) remove_unfinished(name);
  known.reserved_by_partial.clear();
  known.record.clear();
}

namespace {

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> remove_abandoned_downloads(const std::string& record_path) {
  std::vector<std::string> removed;
  auto recorded = read_download_record(record_path);
  if (!recorded) {
    log_line("Ignoring the damaged download record " + record_path + ": " + recorded.error());
    return removed;
  }
  for (const ReservedName& name : *recorded) {
    const std::string partial = name.path + kPartialDownloadSuffix;
    auto& known = registry();
    // Under the lock, so that a download of this run that is just being created is seen.
    std::lock_guard lock(known.mutex);
    if (known.quitting || known.reserved_by_partial.contains(partial)) continue;
    if (!still_reserved(name) || !is_regular_file(partial)) continue;
    remove_file(partial);
    remove_file(name.path);
    removed.push_back(name.path);
  }
  return removed;
}

void keep_download_record(const std::string& record_path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return;
  std::vector<ReservedName> under_way;
  for (const auto& [partial, name] : known.reserved_by_partial) under_way.push_back(name);
  if (auto opened = known.record.open(record_path, under_way); !opened) {
    log_line("Downloads are not recorded in " + record_path + ": " + opened.error());
  }
}

}  // namespace olto
