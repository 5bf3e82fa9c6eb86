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
#include "util/download_steps.h"
#include "util/log.h"
#include "util/os_error.h"

namespace olto {
namespace {

constexpr int kCreateAttempts = 100;

// A download under way: its reserved name, and the folder that holds it, open.
struct Tracked {
  ReservedName name;
  UniqueFd folder;  // not valid when it could not be held: its path serves then

  int folder_fd() const { return folder.valid() ? folder.get() : AT_FDCWD; }
};

// The downloads under way, by the file their body goes to (the partial file of the
// command's own, the destination of the engine's), the record of them, and whether the
// program is quitting. Its lock is held around creating, moving and removing those files,
// so that quitting never races a download that is just being created or completed, and the
// record is written in the order of those changes.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, Tracked> by_body;
  DownloadRecord record;
  bool quitting = false;
};

Registry& registry() {
  // Never destroyed: downloads may still end while the process exits.
  static auto* instance = new Registry;
  return *instance;
}

std::string body_of(const ReservedName& name) { return name.destination.value_or(partial_path_of(name)); }

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes `path` (in `folder`, see name_in); false when that failed. Nothing there is fine.
bool remove_file(const std::string& path, int folder = AT_FDCWD) {
  if (::unlinkat(folder, name_in(folder, path).c_str(), 0) == 0) {
    download_step("file removed");
    return true;
  }
  if (errno == ENOENT) return true;
  log_line("Failed to remove partial download " + path + ": " + os_error_text(errno));
  return false;
}

std::optional<struct stat> look(const std::string& path, int folder) {
  struct stat info {};
  if (::fstatat(folder, name_in(folder, path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

bool regular_on(const std::optional<struct stat>& info, std::uint64_t device) {
  return info && S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_dev) == device;
}

// Whether the partial file is the download's own: the file recorded there; at the engine's
// destination, until the engine has told which file it made, whatever regular file is
// there, as that name is the program's own.
bool partial_is_own(const ReservedName& name, int folder) {
  if (name.partial_inode) return own_partial(name, folder);
  return name.destination && regular_file_at(partial_path_of(name), name.device, folder);
}

// What a file at one of the download's names is to it. `unsure` is a file that may be the
// download's own and may not: it is neither removed nor dropped from the record.
enum class Whose { own, not_own, unsure };

// What the file at the engine's destination is to the download: its own when it is the file
// the engine made there, or its partial file moved over it at the end; until the engine has
// told, whatever regular file is there, as nobody else uses that name. A file of another
// inode is not the engine's once both of those are known; while the partial file was never
// seen, it may be that file (moved over the destination), and cannot be told.
Whose destination_whose(const ReservedName& name, int folder) {
  auto file = regular_file_at(*name.destination, name.device, folder);
  if (!file) return Whose::not_own;
  if (!name.destination_inode && !name.partial_inode) return Whose::own;
  bool known = file->is(name.destination_inode, name.destination_born_ns) ||
               file->is(name.partial_inode, name.partial_born_ns);
  if (known) return Whose::own;
  return name.partial_inode ? Whose::not_own : Whose::unsure;
}

// Whether a file is being made for the download at its name of the program's own: an empty
// regular file there.
bool being_made(const ReservedName& name, int folder) {
  auto info = look(*name.making, folder);
  return regular_on(info, name.device) && info->st_size == 0;
}

// What is still the download's own of its files, in the order they go: the partial file
// first and the reserved name last, so that a kill in between leaves the name for the next
// start. Whatever someone else put under either name (a person's file saved over the
// reserved name, a finished download moved over it) is not among them; `unsure` tells that a
// file there may be the download's all the same.
struct OwnFiles {
  std::vector<std::string> paths;
  bool unsure = false;
};

OwnFiles own_files(const ReservedName& name, int folder) {
  bool name_is_own = still_reserved(name, folder);
  OwnFiles own;
  if (name.making && being_made(name, folder)) own.paths.push_back(*name.making);
  if (partial_is_own(name, folder)) own.paths.push_back(partial_path_of(name));
  if (name.destination) {
    Whose destination = destination_whose(name, folder);
    if (destination == Whose::own) own.paths.push_back(*name.destination);
    own.unsure = destination == Whose::unsure;
  }
  if (name_is_own) own.paths.push_back(name.path);
  return own;
}

// Removes `files` in order, up to the first that cannot be; true once all are gone and none
// of the download's may be left (a file that cannot be told stays, and so does its record).
bool remove_files(const OwnFiles& files, int folder, bool* removed_any = nullptr) {
  for (const std::string& file : files.paths) {
    if (!remove_file(file, folder)) return false;
    if (removed_any) *removed_any = true;
  }
  return !files.unsure;
}

// The folder holding `name`, open, while it is the one the name was reserved in.
UniqueFd hold_folder(const ReservedName& name) {
  UniqueFd folder(::open(folder_of(name.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return folder;
  auto info = look(name.path, folder.get());
  if (!info || static_cast<std::uint64_t>(info->st_ino) != name.inode) return UniqueFd();
  return folder;
}

// Under the lock: the download is under way, recorded already.
void track(Registry& known, ReservedName name) {
  std::string body = body_of(name);
  UniqueFd folder = hold_folder(name);
  known.by_body[body] = Tracked{std::move(name), std::move(folder)};
}

// The device of the folder that holds `path`: that of the files made there.
std::uint64_t folder_device(const std::string& path) {
  struct stat info {};
  return ::stat(folder_of(path).c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_dev) : 0;
}

// What a file just made is (create_named_file's `made` step, its path and open `fd`); nothing
// at the other steps, or when it cannot be told.
std::optional<ReservedName> made_identity(MakingStep step, int fd, const std::string& path) {
  if (step != MakingStep::made) return std::nullopt;
  auto made = reserved_name_of(fd, path);
  return made ? std::optional(std::move(made).value()) : std::nullopt;
}

// Under the lock: the first free name for `target`, an empty file that the record names at
// every step of its making (create_named_file), and then by what it is once it has its name.
Result<ReservedName> reserve_name(Registry& known, const std::string& target) {
  ReservedName name;
  auto record = [&known, &name](MakingStep step, const std::string& path, const std::string& temp, int fd) {
    if (step == MakingStep::gone) return known.record.release(path);
    if (step == MakingStep::making) {
      name = ReservedName();
      name.path = path;
      name.device = folder_device(path);
    }
    name.making = temp.empty() ? std::nullopt : std::optional(temp);
    auto made = made_identity(step, fd, path);
    name.inode = made ? made->inode : std::nullopt;
    name.born_ns = made ? made->born_ns : std::nullopt;
    if (made) name.device = made->device;
    known.record.reserve(name);
  };
  auto file = OLTO_TRY(create_download_file(target, record));
  auto named = reserved_name_of(file.fd.get(), file.path);
  if (!named) {
    if (remove_file(file.path)) known.record.release(file.path);
    return Error{named.error()};
  }
  known.record.reserve(*named);
  return named;
}

// Under the lock: a name reserved for nothing after all goes, while it is still the empty
// file reserved, and then from the record.
void give_up(Registry& known, const ReservedName& name) {
  if (!still_reserved(name) || remove_file(name.path)) known.record.release(name.path);
}

// Under the lock: the download's files are gone, and it is forgotten.
void untrack(Registry& known, const std::string& body) {
  auto entry = known.by_body.find(body);
  if (entry == known.by_body.end()) return;
  known.record.release(entry->second.name.path);
  known.by_body.erase(entry);
}

// Under the lock: removes the download's own files, and forgets it; it stays in the record
// while any of them could not be removed, or a file that may be its own is left, for the
// next start to try again.
void discard(Registry& known, const std::string& body) {
  auto entry = known.by_body.find(body);
  if (entry == known.by_body.end()) return;
  const Tracked& tracked = entry->second;
  if (remove_files(own_files(tracked.name, tracked.folder_fd()), tracked.folder_fd())) {
    known.record.release(tracked.name.path);
  }
  known.by_body.erase(entry);
}

// Under the lock: moves the whole body at `body` over the reserved name while that is still
// the empty file reserved; when someone's own file stands there now (saved over it, say),
// that stays, and the body goes under the next free name, reserved (and recorded) anew
// first, and taken only while it too is still the empty file reserved. Gives where it went.
Result<std::string> move_to_final_name(Registry& known, const ReservedName& name, const std::string& body) {
  ReservedName target = name;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool fresh = attempt > 0;
    if (still_reserved(target)) {
      if (::rename(body.c_str(), target.path.c_str()) != 0) {
        int error = errno;
        if (fresh) give_up(known, target);
        return make_error(os_error_text(error));
      }
      download_step("body moved");
      if (fresh) known.record.release(target.path);
      return target.path;
    }
    if (fresh) known.record.release(target.path);
    target = OLTO_TRY(reserve_name(known, target.path));
  }
  return make_error("no free download filename");
}

// The engine's destination beside `name`: free, and so are the names the engine makes of it.
Result<std::string> pick_destination(const ReservedName& name, int folder) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string destination = random_name_beside(name.path, kEngineDestinationSuffix);
    bool free = true;
    for (const std::string& path :
         {destination, destination + kPartialDownloadSuffix, destination + kPartialBackupSuffix}) {
      struct stat info {};
      if (::fstatat(folder, name_in(folder, path).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        free = false;
      } else if (errno != ENOENT) {
        return make_error(os_error_text(errno));
      }
    }
    if (free) return destination;
  }
  return make_error("no free download filename");
}

}  // namespace

Result<PartialDownload> create_partial_download(const std::string& target) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto name = reserve_name(known, target);
  for (int attempt = 0; name && attempt < kCreateAttempts; ++attempt) {
    // Recorded at every step of its making, as the name was.
    std::string partial_path = name->path + kPartialDownloadSuffix;
    auto record = [&known, &name](MakingStep step, const std::string& path, const std::string& temp, int fd) {
      name->making = step == MakingStep::gone || temp.empty() ? std::nullopt : std::optional(temp);
      auto made = made_identity(step, fd, path);
      name->partial_inode = made ? made->inode : std::nullopt;
      name->partial_born_ns = made ? made->born_ns : std::nullopt;
      known.record.reserve(*name);
    };
    auto partial = create_named_file(partial_path, record);
    if (partial) {
      name->making.reset();
      known.record.reserve(*name);
      track(known, *name);
      return PartialDownload{name->path, partial_path, std::move(partial).value()};
    }
    int error = partial.error();
    // The next name is looked for while ours still stands, so that it is not offered again.
    auto next = error == EEXIST ? reserve_name(known, name->path)
                                : Result<ReservedName>(make_error(os_error_text(error)));
    give_up(known, *name);
    name = std::move(next);
  }
  if (!name) return Error{name.error()};
  give_up(known, *name);
  return make_error("no free download filename");
}

Status complete_partial_download(PartialDownload& download) {
  if (download.fd.close() != 0) return make_error(os_error_text(errno));
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto entry = known.by_body.find(download.partial_path);
  if (entry == known.by_body.end()) return make_error("the download is not under way");
  // Only the very file the body went into is moved: whatever now stands at its name (the
  // folder moved away and another made in its place) is someone else's.
  if (!own_partial(entry->second.name)) {
    return make_error(download.partial_path + " is no longer this download's partial file");
  }
  download.path = OLTO_TRY(move_to_final_name(known, entry->second.name, download.partial_path));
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

Result<EngineDownload> reserve_engine_download(const std::string& target) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto name = OLTO_TRY(reserve_name(known, target));
  auto destination = pick_destination(name, AT_FDCWD);
  if (!destination) {
    give_up(known, name);
    return Error{destination.error()};
  }
  name.destination = *destination;
  // Recorded before the engine hears of the destination: a kill at any later moment finds
  // the engine's files by it.
  known.record.reserve(name);
  std::string path = name.path;
  track(known, std::move(name));
  return EngineDownload{std::move(path), std::move(destination).value()};
}

void engine_download_created(const std::string& destination) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  auto entry = known.by_body.find(destination);
  if (entry == known.by_body.end()) return;
  ReservedName& name = entry->second.name;
  int folder = entry->second.folder_fd();
  // The files the engine made beside its destination and at it (a blob's has none beside).
  // The engine has made both before it tells, and moves the partial file over the
  // destination as soon as the body is whole, maybe while they are looked at. The partial
  // file is looked at first: moved between the two looks, it is then known either way, as
  // the partial file or at the destination. (The other order would know only the
  // destination's first file, which the move frees.)
  auto partial = regular_file_at(partial_path_of(name), name.device, folder);
  download_step("engine file looked at");
  auto made = regular_file_at(destination, name.device, folder);
  download_step("engine file looked at");
  if (partial) {
    name.partial_inode = partial->inode;
    name.partial_born_ns = partial->born_ns;
  }
  if (made) {
    name.destination_inode = made->inode;
    name.destination_born_ns = made->born_ns;
  }
  if (partial || made) known.record.reserve(name);
}

Result<std::string> complete_engine_download(const std::string& destination) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return make_error("the program is quitting");
  auto entry = known.by_body.find(destination);
  if (entry == known.by_body.end()) return make_error("the download is not under way");
  const ReservedName& name = entry->second.name;
  // A file that may be the engine's is saved: the engine says the body is whole there, and
  // moving it to the name reserved for it loses nothing of anyone's.
  if (destination_whose(name, AT_FDCWD) == Whose::not_own) {
    return make_error(destination + " no longer holds the downloaded file");
  }
  auto saved = OLTO_TRY(move_to_final_name(known, name, destination));
  untrack(known, destination);
  return saved;
}

void discard_engine_download(const std::string& destination) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  discard(known, destination);
}

void discard_all_partial_downloads() {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  known.quitting = true;
  for (const auto& [body, tracked] : known.by_body) {
    bool gone = remove_files(own_files(tracked.name, tracked.folder_fd()), tracked.folder_fd());
    if (gone && !tracked.name.destination) known.record.release(tracked.name.path);
  }
  known.by_body.clear();
  known.record.close();
}

void keep_download_record(const std::string& records_folder) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.quitting) return;
  std::vector<ReservedName> under_way;
  for (const auto& [body, tracked] : known.by_body) under_way.push_back(tracked.name);
  if (auto opened = known.record.open(records_folder, under_way); !opened) {
    log_line("Downloads are not recorded in " + records_folder + ": " + opened.error());
  }
}

std::vector<std::string> remove_abandoned_downloads(const std::string& records_folder,
                                                    const std::optional<std::string>& single) {
  std::vector<std::string> removed;
  take_over_ended_records(records_folder, single, [&removed](const std::vector<ReservedName>& names) {
    std::vector<ReservedName> left;
    for (const ReservedName& name : names) {
      auto& known = registry();
      // Under the lock, so that a download of this run that is just being created is seen.
      std::lock_guard lock(known.mutex);
      if (known.quitting) {
        left.push_back(name);
        continue;
      }
      if (known.by_body.contains(body_of(name))) continue;
      // A folder that is not there now (moved away, not mounted) may come back; so may one
      // of another file system in its place (a drive not mounted over its mount point, a
      // link to a folder elsewhere), which holds none of the download's files.
      UniqueFd folder(::open(folder_of(name.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat folder_info {};
      if (!folder.valid() || ::fstat(folder.get(), &folder_info) != 0 ||
          static_cast<std::uint64_t>(folder_info.st_dev) != name.device) {
        left.push_back(name);
        continue;
      }
      // Each file by what the record says of it, whatever became of the others: the partial
      // file by its own identity also when someone has written into the name or removed it.
      bool removed_any = false;
      if (!remove_files(own_files(name, folder.get()), folder.get(), &removed_any)) {
        left.push_back(name);
      } else if (removed_any) {
        removed.push_back(name.path);
      }
    }
    return left;
  });
  return removed;
}

}  // namespace olto
