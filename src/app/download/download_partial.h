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

// Closes the partial file and moves it over the final name, while that is still the empty
// file reserved; when someone has put their own file there meanwhile, that stays and the
// download goes under the next free name instead (`path` then names it). Errors are the
// operating system's text, or that the partial file is no longer the one written (moved
// away with its folder, say); the files are then as they were, for
// discard_partial_download.
Status complete_partial_download(PartialDownload& download);

// Closes the partial file and removes what is still the download's own of its files: the
// partial file while it is the one written, the reserved name while it is still the empty
// file reserved. A removal that fails is reported on standard error ("[Olto] Failed to
// remove partial download {path}: {error}").
void discard_partial_download(PartialDownload& download);

// The engine's own downloads write "<name>.wkdownload" beside a name reserved the same way
// (`file`, just created); they are known from the request until the end. The engine then
// writes the name anew, as a file of its own, before it makes the partial file: once it
// says it has (engine_download_created), those two are the download's files. A successful
// end forgets the download; any other end (a failure, an error status, a cancel before the
// first byte, the engine's network process gone) discards it: its name, while still the
// empty file of the download, goes with the partial file beside it.
void track_engine_download(const DownloadFile& file);
void engine_download_created(const std::string& path);
void forget_engine_download(const std::string& path);
void discard_engine_download(const std::string& path);

// For the program's exit: removes the files of every download still under way (as
// discard_partial_download does) and refuses new ones, so that quitting leaves no partial
// and no empty reserved file.
void discard_all_partial_downloads();

// For the start of the only running instance, off the main thread. Removes what a killed
// earlier run left of its downloads: each name in the record at `record_path` that is still
// the empty file it reserved and not a download of this run, with its partial file
// "<name>.wkdownload" when that is there and its own. The partial file goes first, so that a
// kill at any point leaves the name for the next start. Nothing else is ever touched: not
// another program's download into the same folder, not a name that holds data or was made
// anew. A record that does not read as one (damaged, a symbolic link, a file with other
// links) removes nothing: one line on standard error. Gives the reserved names removed.
std::vector<std::string> remove_abandoned_downloads(const std::string& record_path);

// Then records this run's downloads at `record_path`, from those under way now on, until
// the exit; the earlier run's entries are cleared from it. Only the only running instance
// keeps the record: two would write over each other's. A file there that does not read as
// a record is left as it is, and nothing is recorded (remove_abandoned_downloads has told).
void keep_download_record(const std::string& record_path);

}  // namespace olto
