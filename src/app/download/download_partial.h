#pragma once
// A download's files while its body comes in. The final name is taken at the start, by
// exclusive creation of an empty file, so that nothing is ever overwritten and two
// downloads never share a name; the body goes into the partial file beside it,
// "<name>.wkdownload" as the engine's own downloads name theirs, and only a complete body
// is moved over the final name. So a file under its final name is never a truncated one.
//
// The process knows every partial download it has, so that quitting can remove them.
#include <string>
#include <vector>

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

// The engine's own downloads write "<name>.wkdownload" beside a name reserved the same way;
// they are known for the exit too, from the request until the end.
void track_engine_download(const std::string& path);
void forget_engine_download(const std::string& path);

// For the program's exit: removes the files of every download still under way (its partial
// file, and its reserved name when the partial file was still there) and refuses new ones,
// so that quitting leaves no partial and no empty reserved file.
void discard_all_partial_downloads();

// For the start of the only running instance: removes what an earlier run that was killed
// left of its downloads in `folder`, each "<name>.wkdownload" beside an empty "<name>" (its
// reserved name), both regular files and neither a download of this run. A name without a
// partial file beside it, and a partial file beside a name that holds data, stay. Reads the
// folder: blocking work. Gives the reserved names removed.
std::vector<std::string> remove_abandoned_downloads(const std::string& folder);

}  // namespace olto
