#pragma once
// The user's directories. The environment is read at every call, never cached, so that a
// changed XDG_* or HOME takes effect at once.
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace olto::shell {

class App;

// HOME; "unknown path" when it is unset or empty.
Result<std::filesystem::path> path_home_dir();

// XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
Result<std::filesystem::path> path_config_dir();

// XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<std::filesystem::path> path_data_dir();

// The data and configuration directories joined with the application identifier.
Result<std::filesystem::path> path_app_data_dir(std::string_view identifier);
Result<std::filesystem::path> path_app_data_dir(const App& app);
Result<std::filesystem::path> path_app_config_dir(std::string_view identifier);
Result<std::filesystem::path> path_app_config_dir(const App& app);

// The download folder of the desktop's user-directories setting; "unknown path" when the
// setting names none. The setting is read again at each call, but GLib keeps a folder it
// once knew when the setting later drops it.
Result<std::filesystem::path> path_download_dir();

// The folder of the files installed with the program, <prefix>/share/olto-corvanta for an
// executable in <prefix>/bin: found from the running executable, so that an install under
// any prefix finds its own files. Fails when the executable's path cannot be read.
Result<std::filesystem::path> path_resource_dir();
// The same for the executable at `executable`.
std::filesystem::path resource_dir_of(const std::filesystem::path& executable);

// The folder of the engine extensions installed with the program,
// <prefix>/lib/olto-corvanta/web-extensions for an executable in <prefix>/bin, found the same
// way. The build tree keeps that layout, so its programs and tests find their own.
Result<std::filesystem::path> path_web_extensions_dir();
std::filesystem::path web_extensions_dir_of(const std::filesystem::path& executable);

}  // namespace olto::shell
