#include "app/download/download_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "util/download_names.h"
#include "util/log.h"
#include "util/os_error.h"
#include "util/state_file.h"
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
          changed_ns_of(info), std::nullopt};
}

// Paths are UTF-8 by the time a name is reserved; were one not, its line would name
// another path, which then matches no file and so removes nothing.
std::string line_of(const json& entry) {
  return entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string reserved_line(const ReservedName& name) {
  json entry = {{"reserved", name.path}, {"device", name.device}, {"inode", name.inode}, {"changed", name.changed_ns}};
  if (name.partial_inode) entry["partial"] = *name.partial_inode;
  return line_of(entry);
}

std::string released_line(const std::string& path) { return line_of({{"released", path}}); }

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
  auto partial = entry.find("partial");
  const std::size_t keys = partial == entry.end() ? 4 : 5;
  if (entry.size() != keys || path == entry.end() || !path->is_string() || device == entry.end() ||
      !device->is_number_unsigned() || inode == entry.end() || !inode->is_number_unsigned() ||
      changed == entry.end() || !changed->is_number_integer() ||
      (partial != entry.end() && !partial->is_number_unsigned())) {
    return false;
  }
  std::string key = path->get<std::string>();
  std::optional<std::uint64_t> partial_inode;
  if (partial != entry.end()) partial_inode = partial->get<std::uint64_t>();
  names[key] = {key, device->get<std::uint64_t>(), inode->get<std::uint64_t>(), changed->get<std::int64_t>(),
                partial_inode};
  return true;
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

bool still_reserved(const ReservedName& name) {
  struct stat info {};
  if (::lstat(name.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) return false;
  ReservedName found = name_of(info, name.path);
  return found.device == name.device && found.inode == name.inode && found.changed_ns == name.changed_ns;
}

bool own_partial(const ReservedName& name) {
  struct stat info {};
  return name.partial_inode &&
         ::lstat((name.path + kPartialDownloadSuffix).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_dev) == name.device &&
         static_cast<std::uint64_t>(info.st_ino) == *name.partial_inode;
}

Result<std::vector<ReservedName>> read_download_record(const std::string& path) {
  // Another's file at the record's place: a link to it must not be taken for the record.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return make_error("it is a symbolic link");
    if (info.st_nlink > 1) return make_error("it has " + std::to_string(info.st_nlink) + " links");
  }
  // Never waiting on a pipe, and never reading more than a record can be.
  auto read = OLTO_TRY(read_state_file(path, kLargestRecord));
  if (!read) return std::vector<ReservedName>{};
  const std::string& text = *read;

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

Status DownloadRecord::open(const std::string& path, const std::vector<ReservedName>& under_way) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return make_error(error.message());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.valid()) return make_error(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  // Another name of the same file may be someone's own: emptying the record would empty it.
  if (info.st_nlink > 1) return make_error("it has " + std::to_string(info.st_nlink) + " links");
  fd_ = std::move(fd);
  path_ = path;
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

void DownloadRecord::clear() {
  if (!fd_.valid()) return;
  under_way_.clear();
  rewrite();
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
  std::string text;
  for (const auto& [_, name] : under_way_) text += reserved_line(name);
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

}  // namespace olto
