#pragma once
// The records of this program's downloads under way, so that a later start can tell the
// names that a killed run reserved from anyone else's: another program downloading into the
// same folder writes the very same pair of an empty name and its "<name>.wkdownload". Each
// file is recorded with what makes it that one file (device and inode, and where the file
// system keeps them its birth and, once named, its change time), so that a name taken again
// later by someone else does not pass for it.
//
// A file is recorded before it has its name, and before the name of the program's own that it
// is made under (create_named_file), so that a kill at any moment leaves nothing under a name
// that no record holds; a line naming a file that was never made names no file there, and so
// removes nothing.
//
// Every running program keeps a record of its own, a file in the records folder that it
// holds locked (flock) for as long as it runs. A start takes over only the records whose
// lock is free: those of programs that have ended. So two programs of the same user (two
// desktop sessions share one home) never take each other's downloads for leftovers, and a
// killed one's are still found. The one record that earlier versions kept in the data
// folder ("downloads-under-way.jsonl") is read the same way, so that an upgrade loses none.
//
// One JSON object a line, appended: {"reserved": path, "device", "making"} before a file is
// made under "making", a name of the program's own beside the path, and moved to its own
// name; then with "inode" and "born" (where the file system keeps it) once it is made, and
// "changed" once it has the name; "partial" and "partial_born", its partial file, made the
// same way; and for the engine's downloads "destination", the name of the program's own that
// the engine writes to, with "destination_inode" and "destination_born" once the engine has
// made it (and "partial" and "partial_born" for the engine's partial file). A later line for
// the same path replaces the earlier one; {"released": path} when its download has ended and
// its files are gone. A last line cut short is a write that a kill cut: it is left out, as
// what it was to record had not been done yet. Once released lines outnumber the rest, the
// lines under way are written whole into a new record, which is locked before it is written,
// and only then is the old one removed: a kill at any moment leaves at least one of the two
// whole. The record goes when the program ends with nothing left to remove.
//
// A record is the program's own file: a symbolic link or a file with more than one link in
// the records' place may be someone else's, and is neither read nor written; nor is a file
// that does not read as a record ever emptied or written.
#include <fcntl.h>

#include <cstdint>
#include <functional>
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
  // Absent until the file is made.
  std::optional<std::uint64_t> inode;
  // Its status change time, in nanoseconds, once it has its name (naming it changes it).
  std::optional<std::int64_t> changed_ns;
  // Its birth time, in nanoseconds, where the file system keeps one: a file made later with
  // the same inode number has another.
  std::optional<std::int64_t> born_ns;
  // The partial file, once it is made: "<path>.wkdownload", or for the engine's downloads
  // "<destination>.wkdownload"; on the name's device, and a file there with another inode
  // (or birth time) is not this download's.
  std::optional<std::uint64_t> partial_inode;
  std::optional<std::int64_t> partial_born_ns;
  // The engine's downloads: where the engine writes, a name of the program's own beside
  // `path` that nobody else uses, and the inode (and birth time) of the file the engine made
  // there. The engine's move of its partial file over it frees that inode, for any file
  // made later to have.
  std::optional<std::string> destination;
  std::optional<std::uint64_t> destination_inode;
  std::optional<std::int64_t> destination_born_ns;
  // A name of the program's own beside `path` where the name's file or its partial file is
  // being made (create_named_file): an empty file there is the download's.
  std::optional<std::string> making;

  bool operator==(const ReservedName&) const = default;
};

// The file open at `fd`, reserved under `path`. Errors are the operating system's text.
Result<ReservedName> reserved_name_of(int fd, const std::string& path);
// The same for the file at `path` itself, without following a symbolic link.
Result<ReservedName> reserved_name_at(const std::string& path);

// Where the download's partial file is: "<destination or path>.wkdownload".
std::string partial_path_of(const ReservedName& name);

// The file name at `path` as seen from `folder`: the last piece of `path` for an open
// folder, `path` itself for AT_FDCWD.
std::string name_in(int folder, const std::string& path);

// Whether `name` still is that file (device, inode, and the birth and change times that are
// recorded), a regular one, and still empty: nobody has replaced it, filled it, or moved a
// finished download over it.
// `folder` is the folder holding it, open, or AT_FDCWD to go by its path.
bool still_reserved(const ReservedName& name, int folder = AT_FDCWD);

// Whether the partial file beside `name` is the one known as its own: a regular file with
// the recorded inode (and birth time) on the name's device. Never, while it is not known.
bool own_partial(const ReservedName& name, int folder = AT_FDCWD);

// What makes a regular file that one file: its inode, and its birth time where the file
// system keeps one.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::optional<std::int64_t> born_ns;

  // Whether this is the file recorded as `inode` (and `born`, when that is recorded).
  bool is(const std::optional<std::uint64_t>& inode, const std::optional<std::int64_t>& born) const {
    return inode && this->inode == *inode && (!born || born_ns == born);
  }
};

// The regular file at `path` on `device` (`folder` as for still_reserved); nothing when there
// is none.
std::optional<FileIdentity> regular_file_at(const std::string& path, std::uint64_t device, int folder = AT_FDCWD);

// The names a record's text holds as reserved and not released, a last line cut short left
// out; an error that says where when it is not in this form (a line of something else).
Result<std::vector<ReservedName>> parse_download_record(const std::string& text);

// This run's own record. Not thread-safe: its owner serialises the calls. Until open, every
// call does nothing. A write that fails is taken back, so the file stays readable, and
// reported once on standard error ("[Olto] Could not record downloads in {path}: ...").
class DownloadRecord {
 public:
  // Makes this run's record, a new file in `folder` (made when missing), locked for as long
  // as the program runs, holding `under_way`.
  Status open(const std::string& folder, const std::vector<ReservedName>& under_way);
  // A new name, or a new identity for a name reserved already.
  void reserve(const ReservedName& name);
  void release(const std::string& path);
  // The program ends: the record keeps what it still holds, for a later start, and goes when
  // it holds nothing.
  void close();
  // Where the record is now (a new file once its lines have been written anew); empty until
  // open.
  const std::string& path() const { return path_; }

 private:
  void append(const std::string& text, std::size_t lines);
  bool write_anew();
  void report(const std::string& why);

  UniqueFd fd_;
  std::string path_;
  std::string folder_;
  // Earlier records of this run that could not be removed: held locked, so that no start
  // takes the downloads they name for an ended run's.
  std::vector<UniqueFd> held_;
  std::map<std::string, ReservedName> under_way_;
  std::size_t lines_ = 0;
  off_t length_ = 0;
  bool reported_ = false;
};

// Takes over the records of programs that have ended: every record in `folder` whose lock is
// free, and the earlier versions' record at `single` when given. Each one's names go to
// `clean`, which gives back those still to be removed by a later start; those are written
// into a new record in `folder`, and the record taken over goes. A record that does not read as one is left as it
// is, with one line on standard error ("[Olto] Ignoring the damaged download record {path}:
// {why}; it is left as it is").
void take_over_ended_records(const std::string& folder, const std::optional<std::string>& single,
                             const std::function<std::vector<ReservedName>(const std::vector<ReservedName>&)>& clean);

}  // namespace olto
