#pragma once
// Writing a whole piece to a file descriptor, however many write calls it takes.
#include <string_view>

namespace olto {

// 0 once all of `bytes` is written, else the error number of the write that failed (ENOSPC
// for a write that took nothing in).
int write_all(int fd, std::string_view bytes);

}  // namespace olto
