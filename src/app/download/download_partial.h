#pragma once
// A download's files while its body comes in. The final name is taken at the start, by
// exclusive creation of an empty file, so that nothing is ever overwritten and two
// downloads never share a name; the body goes into a file of the program's own beside it,
// and only a complete body is moved over the final name. So a file under its final name is
// never a truncated one.
//
// The process knows every partial download it has, so that quitting can remove them, and
// records them (download_record.h), so that the next start can remove what a kill left:
// each file before it has its name, a name taken at the end included. A download's folder
// is held open from the start, so that its files are removed where they are, also from a
// folder moved away meanwhile.
#include <optional>
#include <string>
#include <vector>

#include "util/download_names.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace olto {

// The download command's own downloads: the body goes into "<name>.wkdownload".
struct PartialDownload {
  std::string path;          // the final name: an empty file until the body is complete
  std::string partial_path;  // path + ".wkdownload", receiving the body
  UniqueFd fd;               // the partial file, open for writing
};

// Takes the first free name for `target` (as create_download_file does, each name recorded
// before it is taken) and creates its partial file, also exclusively and recorded first: a
// partial file that is already there (left by a killed run, say) is someone else's, and the
// next free name is taken instead. Errors: the operating system's text, "no free download
// filename", or "the program is quitting".
Result<PartialDownload> create_partial_download(const std::string& target);

// Closes the partial file and moves it over the final name, while that is still the empty
// file reserved; when someone has put their own file there meanwhile, that stays and the
// download goes under the next free name instead (`path` then names it), reserved and
// recorded before the body is moved there. Errors are the
// operating system's text, or that the partial file is no longer the one written (moved
// away with its folder, say); the files are then as they were, for
// discard_partial_download.
Status complete_partial_download(PartialDownload& download);

// Closes the partial file and removes what is still the download's own of its files: the
// partial file while it is the one written, the reserved name while it is still the empty
// file reserved. A removal that fails is reported on standard error ("[Olto] Failed to
// remove partial download {path}: {error}"), and the download stays in the record, for the
// next start to try again.
void discard_partial_download(PartialDownload& download);

// The engine's own downloads. The engine is never given the final name: it writes to a
// destination of the program's own beside it, "<name>.XXXXXX.part" (random letters and
// digits; itself free, with its "<destination>.wkdownload" and "~" names), which is recorded
// before the engine is told it. The engine makes that file anew, writes the body into
// "<destination>.wkdownload" beside it (a blob: straight into it), and moves the whole body
// over its destination at the end.
struct EngineDownload {
  std::string path;         // the final name, reserved: an empty file
  std::string destination;  // where the engine writes
};

// Reserves the final name for `target` (as create_download_file does), picks the
// destination, and records both. Errors as create_partial_download's.
Result<EngineDownload> reserve_engine_download(const std::string& target);

// The engine says it has made its files at `destination`: their inodes are recorded, so that
// only those are ever taken for the download's own. The engine may move its partial file over
// the destination meanwhile; either way the body's file is known.
void engine_download_created(const std::string& destination);

// The engine has written the whole body to `destination`: moves it over the final name while
// that is still the empty file reserved, else under the next free name, created anew. Gives
// where it went. A file there that may be the engine's is saved so; errors are the operating
// system's text, or that the destination holds a file that is surely not the engine's (its
// files both known, and neither); the download is then to be discarded.
Result<std::string> complete_engine_download(const std::string& destination);

// Any other end (a failure, an error status, a cancel, the engine's network process gone):
// removes what is still the download's own of its files, as discard_partial_download does. A
// file at the destination that may be the engine's and cannot be told (its partial file
// never seen, and moved over the destination since) stays, and so does the download in the
// record, for a later start.
void discard_engine_download(const std::string& destination);

// For the program's exit: removes the files of every download still under way (as
// discard_partial_download does) and refuses new ones, so that quitting leaves no partial
// and no empty reserved file. The engine's downloads stay in the record all the same: the
// engine may still make its files after this, and the next start then removes them.
void discard_all_partial_downloads();

// For every start, off the main thread: records this run's downloads in a record of its own
// in `records_folder`, from those under way now on, until the exit.
void keep_download_record(const std::string& records_folder);

// Then removes what ended earlier runs left of their downloads, by the records in
// `records_folder` whose program no longer runs (and, given `single`, the record of earlier
// versions): each file that is still the one recorded, whatever became of the others: a
// partial file by its own identity, also when someone has since written into its reserved
// name or removed it; a reserved name while it is still the empty file it was; and for the
// engine's downloads, the files at the program's own destination. The partial files go first, so that a kill at any point leaves
// the name for the next start; a removal that fails, or a folder that is not there or is
// on another file system than the download was, keeps the download in the record for the
// next start. Nothing else is ever touched: not another program's download into the same
// folder, not a name that holds data or was made anew. A record that does not read as one
// removes nothing: one line on standard error. Gives the reserved names whose files it
// removed, all that were left of them.
std::vector<std::string> remove_abandoned_downloads(const std::string& records_folder,
                                                    const std::optional<std::string>& single);

}  // namespace olto
