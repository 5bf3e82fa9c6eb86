#pragma once
// The main window's last address ("last-url.txt" in the application data directory): one
// http or https address in its standard serialization, UTF-8, no line end.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

inline constexpr const char* kLastUrlFileName = "last-url.txt";

// The longest address kept, in bytes of its serialization (2 MiB). The engine documents no
// limit of its own; longer ones are neither saved nor read back.
inline constexpr std::size_t kMaxLastUrlLength = 2 * 1024 * 1024;

// The address a file's text names, when it is an http or https address. Surrounding spaces
// and line ends are ignored, as the URL parser ignores them.
std::optional<Url> parse_last_url(std::string_view text);

// Whether the main window's address may be remembered: an http or https address of the
// app's own site that is no sign-in page. A page from elsewhere, whoever sent the window
// there, never becomes the address the program starts with.
bool may_remember_address(const WindowConfig& record, const Url& address);

// Reads the file in `dir`, never more than the limit and without waiting: a longer file is an
// error, as is anything but a regular file there (a FIFO, a folder...) and any failure but a
// missing file, which is no address.
Result<std::optional<Url>> read_last_url(const std::filesystem::path& dir);

// Replaces the file in `dir` with the address, creating the folder as needed. An address
// that is not http or https is not saved (and is no error); one over the limit is not saved
// either, and is an error. The file is replaced atomically, so a crash mid-write never leaves
// a truncated address behind. Anything but a regular file at its place is kept, and nothing
// is written (the read at start reported it).
Status write_last_url(const std::filesystem::path& dir, const Url& address);

}  // namespace olto
