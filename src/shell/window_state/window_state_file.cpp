#include "shell/window_state/window_state_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "util/state_file.h"

namespace olto::shell {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(void* p) const { g_free(p); }
};

// GLib's temporary files: the target's name, a dot and six letters or digits.
bool is_temporary_of(const std::string& name, const std::string& target) {
  if (name.size() != target.size() + 7 || name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(target.size()) + 1, name.end(),
                     [](char c) { return g_ascii_isalnum(c); });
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
  const std::string text = window_states_to_json(states);
  GError* raw_error = nullptr;
  // CONSISTENT|DURABLE is GLib's temporary-file, fsync and rename sequence.
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0644, &raw_error)) {
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return make_error(error->message);
  }
  return ok_status();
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
