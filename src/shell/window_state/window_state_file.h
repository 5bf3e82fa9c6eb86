#pragma once
// The window-state file: loading never fails (a missing, empty or broken file is no saved
// state), and saving replaces the file in one step so that it is never left half written.
#include <string>

#include "shell/window_state/window_state_record.h"
#include "util/result.h"

namespace olto::shell {

inline constexpr char kWindowStateFileName[] = ".window-state.json";

// Missing or empty: no records. Unreadable or not our format: no records and one
// diagnostic line; the next save replaces the file. Anything but a regular file (a FIFO, a
// folder) is never waited on: no records, one diagnostic line, and saves leave it alone.
WindowStateMap load_window_state_file(const std::string& path);

// Creates the folder when missing, writes a temporary file beside the target, flushes it
// to disk and renames it over the target. On failure the earlier file is untouched. When
// something other than a regular file stands at the target, nothing is written.
Status save_window_state_file(const std::string& path, const WindowStateMap& states);

// A save that was interrupted (a kill, a crash) leaves its temporary file
// "<file>.saving-XXXXXX" beside the target (six letters or digits). Removes those that no
// save can still be writing: older than a minute, so that another instance's save under way
// is left alone. Only names of that exact form go; anything else beside the file stays.
void remove_stale_window_state_temporaries(const std::string& path);

}  // namespace olto::shell
