#include "app/download/download_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "util/download_names.h"
#include "util/log.h"
#include "util/os_error.h"
#include "util/write_all.h"

namespace olto {
namespace {

using nlohmann::json;

// Far beyond any real record (a line is about a hundred bytes): anything larger is not one.
constexpr std::size_t kLargestRecord = 16 << 20;

std::int64_t changed_ns_of(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

ReservedName name_of(const struct stat& info, const std::string& path) {
  return {path, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          changed_ns_of(info), std::nullopt, std::nullopt, std::nullopt};
}

// Paths are UTF-8 by the time a name is reserved; were one not, its line would name
// another path, which then matches no file and so removes nothing.
std::string line_of(const json& entry) {
  return entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string reserved_line(const ReservedName& name) {
  json entry = {{"reserved", name.path}, {"device", name.device}, {"inode", name.inode}, {"changed", name.changed_ns}};
  if (name.partial_inode) entry["partial"] = *name.partial_inode;
  if (name.destination) entry["destination"] = *name.destination;
  if (name.destination_inode) entry["destination_inode"] = *name.destination_inode;
  return line_of(entry);
}

std::string released_line(const std::string& path) { return line_of({{"released", path}}); }

// The unsigned number under `key` into `value`, when the entry has one; false when it has
// something else there.
bool optional_number(const json& entry, const char* key, std::optional<std::uint64_t>& value, std::size_t& keys) {
  auto found = entry.find(key);
  if (found == entry.end()) return true;
  ++keys;
  if (!found->is_number_unsigned()) return false;
  value = found->get<std::uint64_t>();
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
  auto inode = entry.find("inode");
  auto changed = entry.find("changed");
  if (path == entry.end() || !path->is_string() || device == entry.end() || !device->is_number_unsigned() ||
      inode == entry.end() || !inode->is_number_unsigned() || changed == entry.end() ||
      !changed->is_number_integer()) {
    return false;
  }
  ReservedName name{path->get<std::string>(), device->get<std::uint64_t>(), inode->get<std::uint64_t>(),
                    changed->get<std::int64_t>(), std::nullopt, std::nullopt, std::nullopt};
  std::size_t keys = 4;
  if (!optional_number(entry, "partial", name.partial_inode, keys) ||
      !optional_number(entry, "destination_inode", name.destination_inode, keys)) {
    return false;
  }
  if (auto destination = entry.find("destination"); destination != entry.end()) {
    ++keys;
    if (!destination->is_string()) return false;
    name.destination = destination->get<std::string>();
  }
  if (entry.size() != keys) return false;
  std::string key = name.path;
  names[key] = std::move(name);
  return true;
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

// One record of a program that has ended, taken over (see take_over_ended_records).
void take_over(const std::string& path,
               const std::function<std::vector<ReservedName>(const std::vector<ReservedName>&)>& clean) {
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
  // Taken over by another start meanwhile, and gone.
  if (!still_names(path, fd.get())) return;
  auto text = read_whole(fd.get());
  if (!text) return ignore_damaged(path, text.error());
  auto names = parse_download_record(*text);
  if (!names) return ignore_damaged(path, names.error());
  std::map<std::string, ReservedName> left;
  for (auto& name : clean(*names)) left[name.path] = std::move(name);
  if (left.empty()) {
    ::unlink(path.c_str());
    return;
  }
  // What could not be removed now stays for the next start.
  std::string kept = all_lines(left);
  int failure = ::ftruncate(fd.get(), 0) == 0 ? write_all(fd.get(), kept) : errno;
  if (failure) log_line("Could not keep the unfinished downloads in " + path + ": " + os_error_text(failure));
}

}  // namespace

Result<ReservedName> reserved_name_of(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return make_error(os_error_text(errno));
  return name_of(info, path);
}

Result<ReservedName> reserved_name_at(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  return name_of(info, path);
}

std::string partial_path_of(const ReservedName& name) {
  return name.destination.value_or(name.path) + kPartialDownloadSuffix;
}

std::string name_in(int folder, const std::string& path) {
  if (folder == AT_FDCWD) return path;
  return path.substr(path.rfind('/') + 1);
}

bool still_reserved(const ReservedName& name, int folder) {
  struct stat info {};
  if (::fstatat(folder, name_in(folder, name.path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size != 0) {
    return false;
  }
  ReservedName found = name_of(info, name.path);
  return found.device == name.device && found.inode == name.inode && found.changed_ns == name.changed_ns;
}

bool own_partial(const ReservedName& name, int folder) {
  struct stat info {};
  return name.partial_inode &&
         ::fstatat(folder, name_in(folder, partial_path_of(name)).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == name.device &&
         static_cast<std::uint64_t>(info.st_ino) == *name.partial_inode;
}

Result<std::vector<ReservedName>> parse_download_record(const std::string& text) {
  std::map<std::string, ReservedName> names;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) return make_error("line " + std::to_string(number) + " is cut short");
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
  fd_ = UniqueFd();
  path_.clear();
  // A start that looks at the records may find this one between its making and its lock,
  // take it for an ended program's, and remove it: then another is made.
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    std::string path = join_download_path(folder, "XXXXXX.jsonl");
    UniqueFd fd(::mkostemps(path.data(), 6, O_APPEND | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !still_names(path, fd.get())) continue;
    fd_ = std::move(fd);
    path_ = std::move(path);
  }
  if (!fd_.valid()) return make_error("no record could be kept");
  under_way_.clear();
  for (const auto& name : under_way) under_way_[name.path] = name;
  rewrite();
  return ok_status();
}

void DownloadRecord::reserve(const ReservedName& name) {
  if (!fd_.valid()) return;
  under_way_[name.path] = name;
  append(reserved_line(name));
}

void DownloadRecord::release(const std::string& path) {
  if (!fd_.valid() || under_way_.erase(path) == 0) return;
  // Released lines only make the file longer: once they are the most, it is written anew.
  if (under_way_.empty() || lines_ >= 2 * under_way_.size() + 64) return rewrite();
  append(released_line(path));
}

void DownloadRecord::close() {
  if (!fd_.valid()) return;
  rewrite();
  if (under_way_.empty() && still_names(path_, fd_.get())) ::unlink(path_.c_str());
  fd_.close();
}

void DownloadRecord::append(const std::string& text) {
  if (int error = write_all(fd_.get(), text)) return report(error);
  length_ += static_cast<off_t>(text.size());
  ++lines_;
}

// Emptied first: a run killed in between leaves an empty record, which removes nothing.
void DownloadRecord::rewrite() {
  if (::ftruncate(fd_.get(), 0) != 0) return report(errno);
  length_ = 0;
  lines_ = 0;
  std::string text = all_lines(under_way_);
  if (text.empty()) return;
  if (int error = write_all(fd_.get(), text)) return report(error);
  length_ = static_cast<off_t>(text.size());
  lines_ = under_way_.size();
}

void DownloadRecord::report(int error) {
  // A line written in part would make the whole record unreadable: it is taken back, or else
  // the whole record goes. Should both fail, the next start finds it damaged and removes
  // nothing.
  bool taken_back = ::ftruncate(fd_.get(), length_) == 0 || ::ftruncate(fd_.get(), 0) == 0;
  static_cast<void>(taken_back);
  if (reported_) return;
  reported_ = true;
  log_line("Could not record downloads in " + path_ + ": " + os_error_text(error));
}

void take_over_ended_records(const std::string& folder, const std::optional<std::string>& single,
                             const std::function<std::vector<ReservedName>(const std::vector<ReservedName>&)>& clean) {
  if (single) take_over(*single, clean);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".jsonl") take_over(entry.path().string(), clean);
  }
}

}  // namespace olto
