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

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

// Whether the partial file beside `name` is the download's own. Until the engine has told
// which file it made, a regular file there counts as its, provided the name is still the
// download's own: the name was only reserved while its partial name was free.
bool partial_is_own(const ReservedName& name, bool name_is_own) {
  if (name.partial_inode) return own_partial(name);
  return name_is_own && is_regular_file(name.path + kPartialDownloadSuffix);
}

// What is still the download's own of its files goes, the partial file first: a kill in
// between leaves the empty name, which the record still holds. Whatever someone else put
// under either name (a person's file saved over the reserved name, a finished download
// moved over it) stays.
void remove_own_files(const ReservedName& name) {
  bool name_is_own = still_reserved(name);
  if (partial_is_own(name, name_is_own)) remove_file(name.path + kPartialDownloadSuffix);
  if (name_is_own) remove_file(name.path);
}

// Under the lock: removes the download's own files and then forgets it, so that the record
// names the files until they are gone.
void discard(Registry& known, const std::string& partial) {
  auto entry = known.reserved_by_partial.find(partial);
  if (entry == known.reserved_by_partial.end()) return;
  remove_own_files(entry->second);
  untrack(known, partial);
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
      UniqueFd partial_fd(fd);
      if (auto partial_name = reserved_name_of(partial_fd.get(), partial)) name->partial_inode = partial_name->inode;
      track(known, std::move(name).value());
      return PartialDownload{reserved->path, partial, std::move(partial_fd)};
    }
    int error = errno;
    // The next name is looked for while ours still stands, so that it is not offered again.
    auto next = error == EEXIST ? create_download_file(reserved->path)
                                : Result<DownloadFile>(make_error(os_error_text(error)));
    if (still_reserved(*name)) remove_file(reserved->path);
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
  auto entry = known.reserved_by_partial.find(download.partial_path);
  if (entry == known.reserved_by_partial.end()) return make_error("the download is not under way");
  const ReservedName& name = entry->second;
  // Only the very file the body went into is moved: whatever now stands at its name (the
  // folder moved away and another made in its place) is someone else's.
  if (!own_partial(name)) return make_error(download.partial_path + " is no longer this download's partial file");
  std::string destination = name.path;
  std::optional<ReservedName> fresh;
  if (!still_reserved(name)) {
    // Someone's own file stands under the reserved name now (saved over it, say): it stays,
    // and the download takes the next free name, reserved anew.
    auto next = create_download_file(name.path);
    if (!next) return Error{next.error()};
    if (auto identity = reserved_name_of(next->fd.get(), next->path)) fresh = std::move(identity).value();
    destination = next->path;
  }
  if (::rename(download.partial_path.c_str(), destination.c_str()) != 0) {
    int error = errno;
    if (fresh && still_reserved(*fresh)) remove_file(fresh->path);
    return make_error(os_error_text(error));
  }
  download.path = destination;
  untrack(known, download.partial_path);
  return ok_status();
}

void discard_partial_download(PartialDownload& download) {
  if (download.fd.valid()) download.fd.close();
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  // Once quitting, the files are gone already, and the names may be someone else's now.
  discard(known, download.partial_path);
}

void track_engine_download(const DownloadFile& file) {
  auto name = reserved_name_of(file.fd.get(), file.path);
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  // Without its identity the name is only known for the exit, not recorded.
  if (!name) name = ReservedName{file.path, 0, 0, 0, std::nullopt};
  track(known, std::move(name).value());
}

void engine_download_created(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  auto entry = known.reserved_by_partial.find(path + kPartialDownloadSuffix);
  if (entry == known.reserved_by_partial.end()) return;
  // The engine writes its destination anew over the name reserved for it: from now on the
  // download's own files are the ones it made. Anything but an empty regular file there is
  // not what the engine makes, and keeps the identity that matches nothing.
  auto made = reserved_name_at(path);
  if (!made || !is_regular_file(path) || !still_reserved(*made)) return;
  if (auto partial = reserved_name_at(path + kPartialDownloadSuffix);
      partial && partial->device == made->device && is_regular_file(partial->path)) {
    made->partial_inode = partial->inode;
  }
  track(known, std::move(made).value());
}

void forget_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  untrack(known, path + kPartialDownloadSuffix);
}

void discard_engine_download(const std::string& path) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  discard(known, path + kPartialDownloadSuffix);
}

void discard_all_partial_downloads() {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.quitting = true;
  // Without its empty reserved name, the name holds a finished download (the engine's
  // downloads of one address can outlive their entry) or someone's own file: that stays.
  for (const auto& [partial, name] : known.reserved_by_partial) remove_own_files(name);
  known.reserved_by_partial.clear();
  known.record.clear();
}

std::vector<std::string> remove_abandoned_downloads(const std::string& record_path) {
  std::vector<std::string> removed;
  auto recorded = read_download_record(record_path);
  if (!recorded) {
    log_line("Ignoring the damaged download record " + record_path + ": " + recorded.error() +
             "; it is left as it is, and downloads are not recorded");
    return removed;
  }
  for (const ReservedName& name : *recorded) {
    const std::string partial = name.path + kPartialDownloadSuffix;
    auto& known = registry();
    // Under the lock, so that a download of this run that is just being created is seen.
    std::lock_guard lock(known.mutex);
    if (known.quitting || known.reserved_by_partial.contains(partial)) continue;
    // The name proves the pair the run's own: its partial file goes with it, or goes first
    // and the name after, so that a kill in between leaves the name for the next start.
    if (!still_reserved(name)) continue;
    if (partial_is_own(name, true)) remove_file(partial);
    remove_file(name.path);
    removed.push_back(name.path);
  }
  return removed;
}

void keep_download_record(const std::string& record_path) {
  // Never emptied or written, a file that is not the record: it may be someone's own.
  if (!read_download_record(record_path)) return;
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
