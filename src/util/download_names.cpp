#include "util/download_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "util/download_steps.h"
#include "util/os_error.h"
#include "util/white_space.h"

namespace olto {
namespace {

constexpr int kCreateAttempts = 100;
constexpr std::uint32_t kLastNumber = 4294967295u;

// The UTF-8 form of a bidirectional control at `i` (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069): one of them reorders how the rest of the name is shown, so that
// "inv<U+202E>gnp.exe" looks like a picture.
bool is_bidi_control_at(std::string_view name, std::size_t i) {
  if (i + 2 >= name.size() || static_cast<unsigned char>(name[i]) != 0xE2) return false;
  auto second = static_cast<unsigned char>(name[i + 1]);
  auto third = static_cast<unsigned char>(name[i + 2]);
  return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// Control characters (C0, DEL, the UTF-8 form of C1 and the bidirectional controls) become
// "_": a file name with a line break, a terminal escape or a reordering mark in it misleads
// every listing that shows it, and NUL would cut the path short on its way to the system.
std::string replace_control_characters(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (is_bidi_control_at(name, i)) {
      out.push_back('_');
      i += 2;
    } else if (byte < 0x20 || byte == 0x7F) {
      out.push_back('_');
    } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out.push_back('_');
      ++i;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// Anything at all at the path, a dangling symbolic link included: such a link would lead
// the engine's own downloads to write wherever it points.
bool is_there(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The name, or the partial file a download writes beside it, or the engine's backup of such
// a partial file: the engine opens "<name>.wkdownload" over whatever is there, moves that
// aside as "<name>.wkdownload~" and deletes both when the download ends early.
bool is_taken(const std::string& path) {
  return is_there(path) || is_there(path + kPartialDownloadSuffix) || is_there(path + kPartialBackupSuffix);
}

// `name` without dots and white space at either end: a name from a page or a server must
// not hide itself (".bash_profile" in a download folder that is the home folder becomes a
// start-up file of the shell) nor end in a dot that some systems drop.
std::string_view trim_dots(std::string_view name) {
  for (std::size_t before = name.size() + 1; name.size() != before;) {
    before = name.size();
    name = trim_unicode_white_space(name);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  }
  return name;
}

// "42", "+42", "007" up to 4294967295; anything else is no number.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kLastNumber) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;  // after the last dot; "" for "foo."
};

// A leading dot starts a hidden name, not an extension: ".bashrc" is all stem.
NameParts split_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The stem after `stem`: "report" -> "report-1", "a-7" -> "a-8"; none at the last number.
std::optional<std::string> next_stem(std::string_view stem) {
  auto dash = stem.rfind('-');
  if (dash != std::string_view::npos) {
    if (auto number = parse_u32(stem.substr(dash + 1))) {
      if (*number == kLastNumber) return std::nullopt;
      return std::string(stem.substr(0, dash)) + "-" + std::to_string(*number + 1);
    }
  }
  return std::string(stem) + "-1";
}

// The first `max` bytes of `text`, or fewer, so that no UTF-8 character is cut in two.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
  return text.substr(0, max);
}

// `name` in at most `max` bytes (at least 1): the stem cut and the extension kept, where the
// extension leaves room for some stem; otherwise the whole name cut, and then without dots
// or white space at its new end.
std::string fit_name(std::string_view name, std::size_t max) {
  if (name.size() <= max) return std::string(name);
  NameParts parts = split_name(name);
  if (parts.extension && parts.extension->size() + 2 <= max) {
    std::string_view stem = utf8_prefix(parts.stem, max - parts.extension->size() - 1);
    if (!stem.empty()) return std::string(stem) + "." + std::string(*parts.extension);
  }
  return std::string(trim_dots(utf8_prefix(name, max)));
}

Result<std::string> home_relative_dir(std::string_view rest, const DownloadDirSources& sources) {
  auto home = OLTO_TRY(sources.home_dir());
  if (!rest.empty() && rest.front() == '/') {
    return make_error("Download directory after ~/ must be relative to the home directory");
  }
  if (rest.empty()) return home;
  return join_download_path(home, rest);
}

}  // namespace

std::string join_download_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

Result<std::string> download_dir_path(const std::optional<std::string>& configured,
                                      const DownloadDirSources& sources) {
  if (!configured) return make_error("Missing app download configuration");
  const std::string& setting = *configured;
  std::string dir;
  if (setting.empty()) {
    // A desktop without a download folder of its own (no user-dirs setting, or one naming
    // none or a relative path) still saves downloads: where browsers put them then.
    auto user_dir = sources.user_download_dir();
    dir = user_dir ? *user_dir : join_download_path(OLTO_TRY(sources.home_dir()), "Downloads");
  } else {
    if (setting == "~" || setting.starts_with("~/")) {
      dir = OLTO_TRY(home_relative_dir(std::string_view(setting).substr(setting == "~" ? 1 : 2), sources));
    } else {
      dir = setting;
    }
    if (dir.empty() || dir.front() != '/' || setting.find('\0') != std::string::npos) {
      return make_error("Download directory must be an absolute path or ~/path");
    }
  }
  return dir;
}

Result<std::string> resolve_download_dir(const std::optional<std::string>& configured,
                                         const DownloadDirSources& sources) {
  std::string dir = OLTO_TRY(download_dir_path(configured, sources));
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0) {
    return make_error("Cannot create download directory " + dir + ": " + os_error_text(errno));
  }
  return dir;
}

std::string sanitize_download_name(std::string_view requested, std::size_t name_max) {
  const std::size_t longest = name_max > kDownloadNameGrowth ? name_max - kDownloadNameGrowth : 1;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= requested.size(); ++i) {
    if (i == requested.size() || requested[i] == '/' || requested[i] == '\\') {
      pieces.push_back(requested.substr(start, i - start));
      start = i + 1;
    }
  }
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    if (trim_unicode_white_space(*piece).empty()) continue;
    std::string_view trimmed = trim_dots(*piece);
    if (trimmed.empty()) break;  // ".", "..", ". . ." and the like
    std::string name = fit_name(replace_control_characters(trimmed), longest);
    if (name.empty()) break;  // a first character longer than the room left
    return name;
  }
  return "download";
}

std::size_t download_name_max(const std::string& dir) {
  long reported = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (reported <= 0) return kFileNameMax;
  return std::min(static_cast<std::size_t>(reported), kFileNameMax);
}

std::string download_target(const std::string& dir, std::string_view requested) {
  return join_download_path(dir, sanitize_download_name(requested, download_name_max(dir)));
}

std::string free_download_path(const std::string& path) {
  std::string candidate = path;
  while (is_taken(candidate)) {
    auto slash = candidate.rfind('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string_view dir = std::string_view(candidate).substr(0, name_start);
    NameParts parts = split_name(std::string_view(candidate).substr(name_start));
    auto stem = next_stem(parts.stem);
    if (!stem) return path;
    std::string next(dir);
    next += *stem;
    if (parts.extension) {
      next += '.';
      next += *parts.extension;
    }
    candidate = std::move(next);
  }
  return candidate;
}

std::string random_name_beside(const std::string& path, const char* suffix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kEngineDestinationMarkLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string name = path + ".";
  for (unsigned char byte : bytes) name.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return name + suffix;
}

namespace {

// Moves `from` to `to` unless something is there: renameat2 where the file system has it,
// else a link and then the removal of `from`. ENOTSUP when it has neither.
int move_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from.c_str(), to.c_str()) != 0) {
    return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ? ENOTSUP : errno;
  }
  unlink(from.c_str());
  return 0;
}

}  // namespace

Result<UniqueFd, int> create_named_file(const std::string& path, const Making& record) {
  auto tell = [&record, &path](MakingStep step, const std::string& temp, int fd) {
    if (record) record(step, path, temp, fd);
  };
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temp = random_name_beside(path, kMakingSuffix);
    tell(MakingStep::making, temp, -1);
    // O_EXCL also refuses a symbolic link at the name, dangling or not.
    UniqueFd file(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.valid()) {
      int error = errno;
      tell(MakingStep::gone, temp, -1);
      if (error == EEXIST) continue;
      return error;
    }
    download_step("file made");
    tell(MakingStep::made, temp, file.get());
    int error = move_without_replacing(temp, path);
    if (error == 0) {
      download_step("file named");
      return file;
    }
    tell(MakingStep::refused, temp, file.get());
    unlink(temp.c_str());
    download_step("file removed");
    tell(MakingStep::gone, temp, -1);
    if (error != ENOTSUP) return error;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return errno;
    download_step("file named");
    tell(MakingStep::made, "", fd);
    return UniqueFd(fd);
  }
  return EEXIST;
}

Result<DownloadFile> create_download_file(const std::string& target, const Making& record) {
  std::string candidate = free_download_path(target);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto file = create_named_file(candidate, record);
    if (file) return DownloadFile{std::move(file).value(), candidate};
    if (file.error() != EEXIST) return make_error(os_error_text(file.error()));
    candidate = free_download_path(candidate);
  }
  return make_error("no free download filename");
}

}  // namespace olto
