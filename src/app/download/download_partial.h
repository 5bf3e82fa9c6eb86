#pragma once
// A download's files while its body comes in. The final name is taken at the start, by
// exclusive creation of an empty file, so that nothing is ever overwritten and two
// downloads never share a name; the body goes into the partial file beside it,
// "<name>.wkdownload" as the engine's own downloads name theirs, and only a complete body
// is moved over the final name. So a file under its final name is never a truncated one.
//
// The process knows every partial download it has, so that quitting can remove them, and
// records them (download_record.h), so that the next start can remove what a kill left.
#include <string>
#include <vector>

#include "util/download_names.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace olto {

inline constexpr const char* kPartialDownloadSuffix = ".wkdownload";

struct PartialDownload {
  std::string path;          // the final name: an empty file until the body is complete
  std::string partial_path;  // path + ".wkdownload", receiving the body
  UniqueFd fd;               // the partial file, open for writing
};

// Takes the first free name for `target` (as create_download_file does) and creates its
// partial file, also exclusively: a partial file that is already there (left by a killed
// run, say) is someone else's, and the next free name is taken instead. Errors: the
// operating system's text, "no free download filename", or "the program is quitting".
Result<PartialDownload> create_partial_download(const std::string& target);

// Closes the partial file and moves it over the final name. Errors are the operating
// system's text; both files are then still there, for discard_partial_download.
Status complete_partial_download(PartialDownload& download);

// Closes the partial file and removes both files. A removal that fails is reported on
// standard error ("[Olto] Failed to remove partial download {path}: {error}").
void discard_partial_download(PartialDownload& download);

// The engine's own downloads write "<name>.wkdownload" beside a name reserved the same way
// (`file`, just created); they are known from the request until the end. A successful end
// forgets the download; any other end (a failure, an error status, a cancel before the
// first byte) discards it: its reserved name, while still the empty file reserved, goes
// with the partial file beside it.
void track_engine_download(const DownloadFile& file);
void forget_engine_download(const std::string& path);
void discard_engine_download(const std::string& path);

// For the program's exit: removes the files of every download still under way (its
// reserved name while that is still the empty file reserved, with the partial file beside
// it) and refuses new ones, so that quitting leaves no partial and no empty reserved file.
void discard_all_partial_downloads();

// For the start of the only running instance, off the main thread. Removes what a killed
// earlier run left of its downloads: each name in the record at `record_path` that is still
// the empty file it reserved, with "<name>.wkdownload" beside it, and not a download of this
// run. Nothing else is ever touched: not another program's download into the same folder,
// not a name that holds data or was made anew. A damaged record removes nothing (one line on
// standard error). Gives the reserved names removed.
std::vector<std::string> remove_abandoned_downloads(const std::string& record_path);

// Then records this run's downloads at `record_path`, from those under way now on, until
// the exit; the earlier run's entries are cleared from it. Only the only running instance
// keeps the record: two would write over each other's.
void keep_download_record(const std::string& record_path);

}  // namespace olto
