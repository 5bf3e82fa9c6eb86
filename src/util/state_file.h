#pragma once
// The small files the program keeps between runs (the last address, the window state). What
// stands at such a path may be anything the user or another program put there: only a
// regular file (or a symlink to one) is read or replaced. A FIFO would hold the opening
// reader until a writer came, a device may never end, and replacing either would throw away
// what the user put there.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "util/result.h"

namespace olto {

// The content of the regular file at `path`, opened without waiting: none when nothing is
// there; an error when it is something else than a regular file, cannot be read, or is
// longer than `limit` bytes (of which never more than one byte past the limit is read).
Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path,
                                                   std::size_t limit = std::numeric_limits<std::size_t>::max());

// Whether something other than a regular file stands at `path`, symlinks followed. A missing
// path, or one that cannot be looked at, is not: writing it reports its own error.
bool holds_other_than_regular_file(const std::filesystem::path& path);

}  // namespace olto
