#pragma once
// The record of this program's downloads under way, in a file of its own, so that a later
// start can tell the names that a killed run reserved from anyone else's: another program
// downloading into the same folder writes the very same pair of an empty name and its
// "<name>.wkdownload". Each reserved name is recorded with what makes it that one file
// (device, inode and change time), so that a name taken again later by someone else does
// not pass for it.
//
// One JSON object a line, appended: {"reserved": path, "device", "inode", "changed"} when a
// name is taken (with "partial", the inode of "<path>.wkdownload", once that file is known;
// a later line for the same path replaces the earlier one), {"released": path} when its
// download ends. The file is emptied whenever nothing is under way, and written anew when
// released lines outnumber the rest, so it stays short; it is never replaced by way of a
// temporary file, so nothing is left beside it either.
//
// The record is the program's own file: a symbolic link or a file with more than one link
// at its place may be someone else's, and is neither read nor written; nor is a file that
// does not read as a record ever emptied or written again.
#include <cstdint>
#include <map>
#include <optional>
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
  // The partial file "<path>.wkdownload" on the same device, once it is known: a file there
  // with another inode is not this download's.
  std::optional<std::uint64_t> partial_inode;

  bool operator==(const ReservedName&) const = default;
};

// The file open at `fd`, reserved under `path`. Errors are the operating system's text.
Result<ReservedName> reserved_name_of(int fd, const std::string& path);
// The same for the file at `path` itself, without following a symbolic link.
Result<ReservedName> reserved_name_at(const std::string& path);

// Whether `name` still is that file (device, inode and change time), a regular one, and
// still empty: nobody has replaced it, filled it, or moved a finished download over it.
bool still_reserved(const ReservedName& name);

// Whether the partial file beside `name` is the one known as its own: a regular file with
// the recorded inode on the name's device. Never, while it is not known.
bool own_partial(const ReservedName& name);

// The names the record at `path` holds as reserved and not released. A missing or empty
// record holds none; one that is not in this form (a line cut short, a line of something
// else) gives an error that says where, and so does a symbolic link or a file with more
// than one link.
Result<std::vector<ReservedName>> read_download_record(const std::string& path);

// The record being kept. Not thread-safe: its owner serialises the calls. Until open,
// every call does nothing. A write that fails is taken back, so the file stays readable,
// and reported once on standard error ("[Olto] Could not record downloads in {path}: ...").
class DownloadRecord {
 public:
  // Opens the record at `path` (creating its folder), holding `under_way` alone. Refuses a
  // symbolic link, a file with more than one link and anything but a regular file, and
  // then leaves it as it is.
  Status open(const std::string& path, const std::vector<ReservedName>& under_way);
  // A new name, or a new identity for a name reserved already.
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
