#include "app/download/download_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "util/download_names.h"
#include "util/download_steps.h"
#include "util/log.h"
#include "util/os_error.h"
#include "util/write_all.h"

namespace olto {
namespace {

using nlohmann::json;

// Far beyond any real record (a line is about a hundred bytes): anything larger is not one.
constexpr std::size_t kLargestRecord = 16 << 20;

std::int64_t nanoseconds(const struct statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// What makes a file that one file: statx, for the birth time that stat does not give.
std::optional<struct statx> facts_at(int folder, const char* name, int flags = AT_SYMLINK_NOFOLLOW) {
  struct statx facts {};
  if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0) return std::nullopt;
  return facts;
}

std::uint64_t device_of(const struct statx& facts) {
  return static_cast<std::uint64_t>(makedev(facts.stx_dev_major, facts.stx_dev_minor));
}

std::optional<std::int64_t> born_of(const struct statx& facts) {
  if (!(facts.stx_mask & STATX_BTIME)) return std::nullopt;
  return nanoseconds(facts.stx_btime);
}

ReservedName name_of(const struct statx& facts, const std::string& path) {
  ReservedName name;
  name.path = path;
  name.device = device_of(facts);
  name.inode = facts.stx_ino;
  name.changed_ns = nanoseconds(facts.stx_ctime);
  name.born_ns = born_of(facts);
  return name;
}

// Whether `facts` are those of the regular file recorded as `inode` (and `born`, when it is
// recorded) on `device`.
bool is_file(const struct statx& facts, std::uint64_t device, std::uint64_t inode,
             const std::optional<std::int64_t>& born) {
  return S_ISREG(facts.stx_mode) && device_of(facts) == device && facts.stx_ino == inode &&
         (!born || born_of(facts) == born);
}

// Paths are UTF-8 by the time a name is reserved; were one not, its line would name
// another path, which then matches no file and so removes nothing.
std::string line_of(const json& entry) {
  return entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string reserved_line(const ReservedName& name) {
  json entry = {{"reserved", name.path}, {"device", name.device}};
  if (name.inode) entry["inode"] = *name.inode;
  if (name.making) entry["making"] = *name.making;
  if (name.changed_ns) entry["changed"] = *name.changed_ns;
  if (name.born_ns) entry["born"] = *name.born_ns;
  if (name.partial_inode) entry["partial"] = *name.partial_inode;
  if (name.partial_born_ns) entry["partial_born"] = *name.partial_born_ns;
  if (name.destination) entry["destination"] = *name.destination;
  if (name.destination_inode) entry["destination_inode"] = *name.destination_inode;
  if (name.destination_born_ns) entry["destination_born"] = *name.destination_born_ns;
  return line_of(entry);
}

std::string released_line(const std::string& path) { return line_of({{"released", path}}); }

// The number under `key` into `value`, when the entry has one; false when it has something
// else there.
template <class Number>
bool optional_number(const json& entry, const char* key, std::optional<Number>& value, std::size_t& keys) {
  auto found = entry.find(key);
  if (found == entry.end()) return true;
  ++keys;
  if (std::is_signed_v<Number> ? !found->is_number_integer() : !found->is_number_unsigned()) return false;
  value = found->get<Number>();
  return true;
}

// Applies one line to `names`; false when it is not a line of the record.
bool apply_line(const std::string& line, std::map<std::string, ReservedName>& names) {
  json entry = json::parse(line, nullptr, false);
  if (!entry.is_object()) return false;
  if (auto released = entry.find("released"); released != entry.end() && entry.size() == 1) {
    if (!released->is_string()) return false;
    names.erase(released->get<std::string>());
    return true;
  }
  auto path = entry.find("reserved");
  auto device = entry.find("device");
  if (path == entry.end() || !path->is_string() || device == entry.end() || !device->is_number_unsigned()) {
    return false;
  }
  ReservedName name;
  name.path = path->get<std::string>();
  name.device = device->get<std::uint64_t>();
  std::size_t keys = 2;
  if (!optional_number(entry, "inode", name.inode, keys) || !optional_number(entry, "changed", name.changed_ns, keys) ||
      !optional_number(entry, "born", name.born_ns, keys) ||
      !optional_number(entry, "partial", name.partial_inode, keys) ||
      !optional_number(entry, "partial_born", name.partial_born_ns, keys) ||
      !optional_number(entry, "destination_inode", name.destination_inode, keys) ||
      !optional_number(entry, "destination_born", name.destination_born_ns, keys)) {
    return false;
  }
  for (auto [key, value] : {std::pair{"destination", &name.destination}, std::pair{"making", &name.making}}) {
    auto found = entry.find(key);
    if (found == entry.end()) continue;
    ++keys;
    if (!found->is_string()) return false;
    *value = found->get<std::string>();
  }
  if (entry.size() != keys) return false;
  std::string key = name.path;
  names[key] = std::move(name);
  return true;
}

// Whether `rest` is how a line of the record begins, or a part of that: its keys come in
// the order of their names.
bool begins_a_line(std::string_view rest) {
  for (std::string_view opening :
       {R"({"born":)", R"({"changed":)", R"({"destination)", R"({"device":)", R"({"released":)"}) {
    if (rest.starts_with(opening) || opening.starts_with(rest)) return true;
  }
  return false;
}

// Another's file in a record's place: a link to it must not be taken for a record.
Status refuse_links(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return make_error("it is a symbolic link");
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  if (info.st_nlink > 1) return make_error("it has " + std::to_string(info.st_nlink) + " links");
  return ok_status();
}

// The whole of the file open at `fd`, never more than a record can be.
Result<std::string> read_whole(int fd) {
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(os_error_text(errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLargestRecord) return make_error("it is larger than a record can be");
  }
}

std::string all_lines(const std::map<std::string, ReservedName>& names) {
  std::string text;
  for (const auto& [_, name] : names) text += reserved_line(name);
  return text;
}

void ignore_damaged(const std::string& path, const std::string& why) {
  log_line("Ignoring the damaged download record " + path + ": " + why + "; it is left as it is");
}

// Whether `path` still names the file open at `fd`.
bool still_names(const std::string& path, int fd) {
  struct stat at_path {}, open {};
  return ::lstat(path.c_str(), &at_path) == 0 && ::fstat(fd, &open) == 0 && at_path.st_dev == open.st_dev &&
         at_path.st_ino == open.st_ino;
}

struct RecordFile {
  UniqueFd fd;
  std::string path;
};

// A new record in `folder`, locked, for appending.
Result<RecordFile> make_record(const std::string& folder) {
  // A start that looks at the records may find this one between its making and its lock,
  // take it for an ended program's, and remove it: then another is made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = join_download_path(folder, "XXXXXX.jsonl");
    UniqueFd fd(::mkostemps(path.data(), 6, O_APPEND | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !still_names(path, fd.get())) continue;
    download_step("record made");
    return RecordFile{std::move(fd), std::move(path)};
  }
  return make_error("no record could be kept");
}

// `text` in a new record in `folder`, which is left unlocked when this returns: what an
// ended run's record holds.
Status keep_in_new_record(const std::string& folder, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  auto record = OLTO_TRY(make_record(folder));
  if (int error = write_all(record.fd.get(), text)) {
    ::unlink(record.path.c_str());
    return make_error(os_error_text(error));
  }
  download_step("record written");
  return ok_status();
}

using Clean = std::function<std::vector<ReservedName>(const std::vector<ReservedName>&)>;

// One record of a program that has ended, taken over (see take_over_ended_records).
void take_over(const std::string& path, const std::string& folder, const Clean& clean) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;  // gone meanwhile, or never there
  if (auto refused = refuse_links(info); !refused) return ignore_damaged(path, refused.error());
  // Never waiting on a pipe that took the record's place in between.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno != ENOENT) ignore_damaged(path, os_error_text(errno));
    return;
  }
  if (::fstat(fd.get(), &info) != 0) return ignore_damaged(path, os_error_text(errno));
  if (auto refused = refuse_links(info); !refused) return ignore_damaged(path, refused.error());
  // A lock that is held is a program that runs: its downloads are under way.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Taken over by another start meanwhile, and gone, or written anew by its program.
  if (!still_names(path, fd.get())) return;
  auto text = read_whole(fd.get());
  if (!text) return ignore_damaged(path, text.error());
  auto names = parse_download_record(*text);
  if (!names) return ignore_damaged(path, names.error());
  std::map<std::string, ReservedName> left;
  for (auto& name : clean(*names)) left[name.path] = std::move(name);
  // What could not be removed now stays for the next start, in a record of its own that is
  // whole before this one goes.
  if (!left.empty()) {
    if (auto kept = keep_in_new_record(folder, all_lines(left)); !kept) {
      log_line("Could not keep the unfinished downloads in " + path + ": " + kept.error());
      return;
    }
  }
  ::unlink(path.c_str());
  download_step("record removed");
}

}  // namespace

Result<ReservedName> reserved_name_of(int fd, const std::string& path) {
  auto facts = facts_at(fd, "", AT_EMPTY_PATH);
  if (!facts) return make_error(os_error_text(errno));
  return name_of(*facts, path);
}

Result<ReservedName> reserved_name_at(const std::string& path) {
  auto facts = facts_at(AT_FDCWD, path.c_str());
  if (!facts) return make_error(os_error_text(errno));
  return name_of(*facts, path);
}

std::string partial_path_of(const ReservedName& name) {
  return name.destination.value_or(name.path) + kPartialDownloadSuffix;
}

std::string name_in(int folder, const std::string& path) {
  if (folder == AT_FDCWD) return path;
  return path.substr(path.rfind('/') + 1);
}

bool still_reserved(const ReservedName& name, int folder) {
  auto facts = facts_at(folder, name_in(folder, name.path).c_str());
  return name.inode && facts && facts->stx_size == 0 && is_file(*facts, name.device, *name.inode, name.born_ns) &&
         (!name.changed_ns || nanoseconds(facts->stx_ctime) == *name.changed_ns);
}

std::optional<FileIdentity> regular_file_at(const std::string& path, std::uint64_t device, int folder) {
  auto facts = facts_at(folder, name_in(folder, path).c_str());
  if (!facts || !S_ISREG(facts->stx_mode) || device_of(*facts) != device) return std::nullopt;
  return FileIdentity{facts->stx_ino, born_of(*facts)};
}

bool own_partial(const ReservedName& name, int folder) {
  auto file = regular_file_at(partial_path_of(name), name.device, folder);
  return file && file->is(name.partial_inode, name.partial_born_ns);
}

Result<std::vector<ReservedName>> parse_download_record(const std::string& text) {
  std::map<std::string, ReservedName> names;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      // Cut short by a kill: what it was to record had not been done yet.
      if (begins_a_line(std::string_view(text).substr(start))) break;
      return make_error("line " + std::to_string(number) + " is cut short");
    }
    if (!apply_line(text.substr(start, end - start), names)) {
      return make_error("line " + std::to_string(number) + " is not a download");
    }
    start = end + 1;
  }
  std::vector<ReservedName> reserved;
  for (auto& [_, name] : names) reserved.push_back(std::move(name));
  return reserved;
}

Status DownloadRecord::open(const std::string& folder, const std::vector<ReservedName>& under_way) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error(error.message());
  auto record = OLTO_TRY(make_record(folder));
  fd_ = std::move(record.fd);
  path_ = std::move(record.path);
  folder_ = folder;
  under_way_.clear();
  for (const auto& name : under_way) under_way_[name.path] = name;
  lines_ = 0;
  length_ = 0;
  if (!under_way_.empty()) append(all_lines(under_way_), under_way_.size());
  return ok_status();
}

void DownloadRecord::reserve(const ReservedName& name) {
  if (!fd_.valid()) return;
  under_way_[name.path] = name;
  append(reserved_line(name), 1);
}

void DownloadRecord::release(const std::string& path) {
  if (!fd_.valid() || under_way_.erase(path) == 0) return;
  if (under_way_.empty()) {
    // Nothing under way: there is nothing that a kill in between could lose.
    if (::ftruncate(fd_.get(), 0) != 0) return report(os_error_text(errno));
    download_step("record emptied");
    length_ = 0;
    lines_ = 0;
    return;
  }
  // Released lines only make the file longer: once they are the most, it is written anew.
  if (lines_ >= 2 * under_way_.size() + 64 && write_anew()) return;
  append(released_line(path), 1);
}

void DownloadRecord::close() {
  if (!fd_.valid()) return;
  if (under_way_.empty() && still_names(path_, fd_.get())) ::unlink(path_.c_str());
  fd_.close();
}

void DownloadRecord::append(const std::string& text, std::size_t lines) {
  if (int error = write_all(fd_.get(), text)) {
    // A line written in part would make the whole record unreadable: it is taken back, or
    // else the whole record goes. Should both fail, the next start finds it damaged and
    // removes nothing.
    bool taken_back = ::ftruncate(fd_.get(), length_) == 0 || ::ftruncate(fd_.get(), 0) == 0;
    static_cast<void>(taken_back);
    return report(os_error_text(error));
  }
  download_step("record line");
  length_ += static_cast<off_t>(text.size());
  lines_ += lines;
}

// Into a new record, whole before the old one goes; until then the old one, still whole,
// is the record, and it stays the record when the new one cannot be made.
bool DownloadRecord::write_anew() {
  auto record = make_record(folder_);
  if (!record) {
    report(record.error());
    return false;
  }
  std::string text = all_lines(under_way_);
  if (int error = write_all(record->fd.get(), text)) {
    ::unlink(record->path.c_str());
    report(os_error_text(error));
    return false;
  }
  download_step("record written");
  if (still_names(path_, fd_.get()) && ::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    held_.push_back(std::move(fd_));
  }
  download_step("record removed");
  fd_ = std::move(record->fd);
  path_ = std::move(record->path);
  length_ = static_cast<off_t>(text.size());
  lines_ = under_way_.size();
  return true;
}

void DownloadRecord::report(const std::string& why) {
  if (reported_) return;
  reported_ = true;
  log_line("Could not record downloads in " + path_ + ": " + why);
}

void take_over_ended_records(const std::string& folder, const std::optional<std::string>& single,
                             const Clean& clean) {
  if (single) take_over(*single, folder, clean);
  // Listed first: the records that a take-over writes anew are not taken over again now.
  std::vector<std::string> records;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".jsonl") records.push_back(entry.path().string());
  }
  for (const auto& record : records) take_over(record, folder, clean);
}

}  // namespace olto
