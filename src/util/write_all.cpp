/*
 * Writes all of bytes in a loop because write may take only part. EINTR retries, other failures
 * return errno, and a write of zero bytes returns ENOSPC.
 */
#include "util/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace olto {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace olto
