#include "shell/paths.h"

#include <glib.h>

#include <cstdlib>
#include <string>

#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

const char* kUnknownPath = "unknown path";

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

// An XDG base directory: the variable when it holds an absolute path (the XDG rules say to
// ignore relative ones), else `fallback` under the home directory.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  if (auto dir = env_path(variable); dir && dir->is_absolute()) return *dir;
  return OLTO_TRY(path_home_dir()) / fallback;
}

Result<std::filesystem::path> joined(Result<std::filesystem::path> base, std::string_view identifier) {
  return OLTO_TRY(std::move(base)) / std::string(identifier);
}

Result<std::filesystem::path> running_executable() {
  GError* error = nullptr;
  char* executable = g_file_read_link("/proc/self/exe", &error);
  if (!executable) return make_error(take_error_text(error));
  std::filesystem::path path(executable);
  g_free(executable);
  return path;
}

}  // namespace

Result<std::filesystem::path> path_home_dir() {
  if (auto home = env_path("HOME")) return *home;
  return make_error(kUnknownPath);
}

Result<std::filesystem::path> path_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> path_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> path_app_data_dir(std::string_view identifier) {
  return joined(path_data_dir(), identifier);
}

Result<std::filesystem::path> path_app_data_dir(const App& app) { return path_app_data_dir(app.identifier()); }

Result<std::filesystem::path> path_app_config_dir(std::string_view identifier) {
  return joined(path_config_dir(), identifier);
}

Result<std::filesystem::path> path_app_config_dir(const App& app) { return path_app_config_dir(app.identifier()); }

Result<std::filesystem::path> path_download_dir() {
  // GLib keeps the user-directories file in a cache; reload it so that a changed setting
  // counts. (GLib resolves the configuration folder holding that file once per process.)
  g_reload_user_special_dirs_cache();
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return make_error(kUnknownPath);
  return std::filesystem::path(dir);
}

Result<std::filesystem::path> path_resource_dir() { return resource_dir_of(OLTO_TRY(running_executable())); }

std::filesystem::path resource_dir_of(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "share" / std::string(kProgramName);
}

Result<std::filesystem::path> path_web_extensions_dir() {
  return web_extensions_dir_of(OLTO_TRY(running_executable()));
}

std::filesystem::path web_extensions_dir_of(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "lib" / std::string(kProgramName) / "web-extensions";
}

}  // namespace olto::shell
