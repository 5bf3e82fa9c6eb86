/*
 * Reads the program's small state files only when a regular file stands at the path.
 * read_state_file opens without blocking, checks the opened descriptor's type, then reads 64 KiB
 * chunks up to one byte past the limit; holds_other_than_regular_file answers the same type
 * question by stat, without opening.
 */
#include "util/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace olto {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. A regular
  // file reads as always.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    // A missing file is no error: an empty optional, unlike an existing empty file's empty string.
    if (errno == ENOENT) return std::optional<std::string>();
    return make_error(path.string() + ": " + os_error_text(errno));
  }
  struct stat info{};
  // Testing the opened descriptor rather than the path means the type checked is that of the file
  // actually read.
  if (::fstat(fd.get(), &info) != 0) return make_error(path.string() + ": " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) {
    return make_error(path.string() + " is " + kind_of(info.st_mode) + ", not a regular file; it is left alone");
  }
  std::string text;
  char chunk[64 * 1024];
  // One byte past the limit tells that the file is too long; the rest stays unread.
  const std::size_t wanted = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  // Example: limit 10 asks for at most 11 bytes; reading 11 trips the length check.
  while (text.size() < wanted) {
    const ssize_t got = ::read(fd.get(), chunk, std::min(sizeof chunk, wanted - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(path.string() + ": " + os_error_text(errno));
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > limit) {
    return make_error(path.string() + " is longer than the limit of " + std::to_string(limit) + " bytes");
  }
  return std::optional<std::string>(std::move(text));
}

bool holds_other_than_regular_file(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace olto
