#pragma once
// The record of this program's downloads under way, in a file of its own, so that a later
// start can tell the names that a killed run reserved from anyone else's: another program
// downloading into the same folder writes the very same pair of an empty name and its
// "<name>.wkdownload". Each reserved name is recorded with what makes it that one file
// (device, inode and change time), so that a name taken again later by someone else does
// not pass for it.
//
// One JSON object a line, appended: {"reserved": path, "device", "inode", "changed"} when a
// name is taken, {"released": path} when its download ends. The file is emptied whenever
// nothing is under way, and written anew when released lines outnumber the rest, so it
// stays short; it is never replaced by way of a temporary file, so nothing is left beside
// it either.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/result.h"
#include "util/unique_fd.h"

namespace olto {

struct ReservedName {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_ns = 0;  // status change time, in nanoseconds

  bool operator==(const ReservedName&) const = default;
};

// The file open at `fd`, reserved under `path`. Errors are the operating system's text.
Result<ReservedName> reserved_name_of(int fd, const std::string& path);

// Whether `name` still is that file, a regular one, and still empty: nobody has replaced it,
// filled it, or moved a finished download over it.
bool still_reserved(const ReservedName& name);

// The names the record at `path` holds as reserved and not released. A missing or empty
// record holds none; one that is not in this form (a line cut short, a line of something
// else) gives an error that says where.
Result<std::vector<ReservedName>> read_download_record(const std::string& path);

// The record being kept. Not thread-safe: its owner serialises the calls. Until open,
// every call does nothing. A write that fails is taken back, so the file stays readable,
// and reported once on standard error ("[Olto] Could not record downloads in {path}: ...").
class DownloadRecord {
 public:
  // Opens the record at `path` (creating its folder), holding `under_way` alone.
  Status open(const std::string& path, const std::vector<ReservedName>& under_way);
  void reserve(const ReservedName& name);
  void release(const std::string& path);
  // Nothing under way any more, for good: the program is ending.
  void clear();

 private:
  void append(const std::string& text);
  void rewrite();
  void report(int error);

  UniqueFd fd_;
  std::string path_;
  std::map<std::string, ReservedName> under_way_;
  std::size_t lines_ = 0;
  off_t length_ = 0;
  bool reported_ = false;
};

}  // namespace olto
