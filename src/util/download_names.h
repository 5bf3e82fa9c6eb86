#pragma once
// Where a downloaded file lands, for the page's download command and for the downloads the
// webview starts itself alike: the download folder from the configured setting, one safe
// file name from whatever name was asked for, and the first path that is not taken.
//
// Nothing a page asks for can put a file outside the download folder or touch a file that
// is already there: a name keeps only its last path piece, loses control characters, is
// never "." or "..", and a file is only ever created new (create_download_file), never
// opened over an existing one or through a symbolic link.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/unique_fd.h"

namespace olto {

// The user's directories as the shell's path service reports them.
struct DownloadDirSources {
  std::function<Result<std::string>()> user_download_dir;
  std::function<Result<std::string>()> home_dir;
};

// The download folder for the configured `download_dir`, created with its parents when
// missing. `configured` is absent when the application's configuration record is not
// available. Forms: "" the user's download directory, or "~/Downloads" when the desktop
// names none (as browsers do); "~" or "~/rest" the home directory
// (joined with rest, which must be relative); anything else must be absolute. Errors are
// the texts shown to the page: "Missing app download configuration", the path service's
// text, "Download directory after ~/ must be relative to the home directory",
// "Download directory must be an absolute path or ~/path",
// "Cannot create download directory {dir}: {os error}".
Result<std::string> resolve_download_dir(const std::optional<std::string>& configured,
                                         const DownloadDirSources& sources);

// The same folder without creating it (the errors but the last).
Result<std::string> download_dir_path(const std::optional<std::string>& configured,
                                      const DownloadDirSources& sources);

// The partial file a download writes beside its final name, as the engine names its own,
// and the engine's backup of a partial file that was already there.
inline constexpr const char* kPartialDownloadSuffix = ".wkdownload";
inline constexpr const char* kPartialBackupSuffix = ".wkdownload~";

// The engine writes its downloads under a name of the program's own beside the final name:
// the final name, a dot, six random letters or digits, and this suffix.
inline constexpr const char* kEngineDestinationSuffix = ".part";
inline constexpr std::size_t kEngineDestinationMarkLength = 6;

// The most bytes of a file name on the file systems downloads go to.
inline constexpr std::size_t kFileNameMax = 255;
// How much longer than its name a download's files can get: the largest "-N" of a free name
// ("-4294967295"), the engine's own destination beside it (".XXXXXX.part") and that one's
// partial or backup file (".wkdownload~"). The names files are made under before they get
// theirs (".XXXXXX.new", ".wkdownload.XXXXXX.new") are shorter than those.
inline constexpr std::size_t kDownloadNameGrowth = 11 + 1 + kEngineDestinationMarkLength + 5 + 12;

// One file name, never empty, from a requested name: the last piece between "/" and "\"
// that is not blank, trimmed of Unicode white space and of dots at either end (so never a
// hidden name); control characters inside it, the bidirectional controls included, become
// "_"; "download" when nothing is left of the piece (".", "..", "...").
//
// It is shortened to `name_max` less kDownloadNameGrowth bytes, so that every file a
// download makes of it fits in a name of `name_max` bytes: the stem is cut and the
// extension kept (where the extension leaves room for a stem), always between two UTF-8
// characters.
std::string sanitize_download_name(std::string_view requested, std::size_t name_max = kFileNameMax);

// The longest file name the folder `dir` takes, at most kFileNameMax (some file systems
// report more than they take).
std::size_t download_name_max(const std::string& dir);

// The path a download asking for `requested` is saved under in the folder `dir`, before a
// free name is looked for: `dir` joined with the sanitised name, fitted to the folder.
std::string download_target(const std::string& dir, std::string_view requested);

// `dir` and `name` as one path ("/" between them unless `dir` ends with one).
std::string join_download_path(std::string_view dir, std::string_view name);

// The first of path, stem-1.ext, stem-2.ext, ... that is not taken. A numbered stem counts
// on from its number (a-7.txt gives a-8.txt). A path counts as taken when anything, even a
// dangling symbolic link, is there, or at its partial name ("<path>.wkdownload") or the
// engine's backup name ("<path>.wkdownload~"). At the largest number (-4294967295) it gives up and
// returns `path` itself, taken or not; so callers must create the file exclusively.
std::string free_download_path(const std::string& path);

struct DownloadFile {
  UniqueFd fd;       // open for writing
  std::string path;  // where it was created
};

// The steps by which create_named_file makes a new file, each told to the caller before it
// happens, so that the caller can record it first: a kill at any moment then leaves nothing
// under a name that no record holds.
enum class MakingStep {
  making,   // `temp`, a name of the program's own beside `path`, is about to be made
  made,     // the file is made at `temp` (or, see below, at `path`) and open at `fd`: the
            // file `path` is to hold (its change time is not yet the one it keeps)
  refused,  // `path` could not be had: the file at `temp` is about to go
  gone,     // nothing is left at `temp`
};
using Making = std::function<void(MakingStep step, const std::string& path, const std::string& temp, int fd)>;

// A name of the program's own beside `path` that nobody else will use: `path`, a dot, six
// random letters and digits, and `suffix`.
std::string random_name_beside(const std::string& path, const char* suffix);

// The suffix of the names that files are made under before they get their own.
inline constexpr const char* kMakingSuffix = ".new";

// A new, empty file at exactly `path` (mode 0666 before the umask), never over anything that
// is there, a symbolic link included. It is made under a name of the program's own beside
// it (random_name_beside) and moved to `path` without replacing anything, `record` told of
// each step first. Where the file system can neither rename without replacing nor link, it
// is created at `path` at once and `record` hears of it (made, with an empty `temp`) right
// after. The error is the error number, EEXIST when `path` is taken.
Result<UniqueFd, int> create_named_file(const std::string& path, const Making& record = {});

// Creates a new, empty file for `target` under the first free name, as create_named_file
// does (`record` told of the steps for each name tried), moving on to the next free name
// whenever another file got there first, at most 100 attempts ("no free download filename"
// after that). Other failures carry the operating system's text.
Result<DownloadFile> create_download_file(const std::string& target, const Making& record = {});

}  // namespace olto
