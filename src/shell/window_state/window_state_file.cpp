#include "shell/window_state/window_state_file.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string_view>

#include "util/log.h"
#include "util/state_file.h"
#include "util/write_all.h"

namespace olto::shell {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

// A save's temporary file: the target's name, this mark, and the six letters or digits of
// GLib's temporary-file template. A file a person names after the state file
// (".window-state.json.backup", say) never has this form.
constexpr std::string_view kTemporaryMark = ".saving-";
constexpr std::size_t kTemporaryLetters = 6;

bool is_temporary_of(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + kTemporaryMark.size() + kTemporaryLetters || !name.starts_with(target) ||
      name.substr(target.size(), kTemporaryMark.size()) != kTemporaryMark) {
    return false;
  }
  return std::all_of(name.end() - kTemporaryLetters, name.end(), [](char c) { return g_ascii_isalnum(c); });
}

// Writes `text` to a new temporary file beside `path`, flushes it to disk and renames it
// over `path`; on failure the temporary file goes and `path` is untouched.
Status replace_file(const std::string& path, std::string_view text) {
  std::string temporary = path + std::string(kTemporaryMark) + std::string(kTemporaryLetters, 'X');
  int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return make_error("Cannot create " + temporary + ": " + std::strerror(errno));
  int error = write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) return ok_status();
  if (error == 0) error = errno;
  ::unlink(temporary.c_str());
  return make_error("Cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

WindowStateMap load_window_state_file(const std::string& path) {
  auto read = read_state_file(path);
  if (!read) {
    log_line("Could not read the window state: " + read.error());
    return {};
  }
  if (!*read) return {};
  const std::string& text = **read;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};

  auto states = window_states_from_json(text);
  if (!states) {
    log_line("Ignoring the damaged window state " + path + ": " + states.error());
    return {};
  }
  return std::move(states).value();
}

Status save_window_state_file(const std::string& path, const WindowStateMap& states) {
  std::unique_ptr<gchar, GFree> folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return make_error("Cannot create " + std::string(folder.get()) + ": " + std::strerror(errno));
  }
  // Whatever else stands there was reported when the program started, and stays.
  if (holds_other_than_regular_file(path)) return ok_status();
  return replace_file(path, window_states_to_json(states));
}

void remove_stale_window_state_temporaries(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const std::string target_name = target.filename().string();
  const auto stale_before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_of(it->path().filename().string(), target_name)) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->last_write_time(entry_ec) > stale_before || entry_ec) continue;
    if (!fs::remove(it->path(), entry_ec)) {
      log_line("Could not remove the stale window state " + it->path().string() + ": " + entry_ec.message());
    }
  }
}

}  // namespace olto::shell
