/*
 * Replaces the desktop's handler for the given URL schemes with a shell script that appends its
 * first argument to a file. It writes the script into the home directory, a desktop entry that
 * runs it, and a mimeapps.list that makes that entry the default for each scheme.
 */
#include "support/recording_opener.h"

#include <glib.h>

#include <fstream>

namespace olto::test {

namespace fs = std::filesystem;

fs::path install_recording_opener(const std::vector<std::string>& schemes) {
  fs::path home = g_get_home_dir();
  fs::path record = home / "opened.txt";
  fs::path script = home / "record-opened";
  // printf with '%s\n' writes the address literally, so any % or backslash in it is not read as a
  // format.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::path apps = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(apps);
  const std::string desktop_file = "olto-recording-opener.desktop";
  std::string mime_types, defaults;
  for (const auto& scheme : schemes) {
    mime_types += "x-scheme-handler/" + scheme + ";";
    defaults += "x-scheme-handler/" + scheme + "=" + desktop_file + "\n";
  }
  // %u hands the script one URL; MimeType lists each scheme's handler type with a trailing
  // semicolon, so mailto gives x-scheme-handler/mailto;.
  std::ofstream(apps / desktop_file) << "[Desktop Entry]\nType=Application\nName=Recording opener\nExec="
                                     << script.string() << " %u\nMimeType=" << mime_types << "\nNoDisplay=true\n";
  // The file is opened without append, so any existing mimeapps.list and its defaults are
  // replaced.
  std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list") << "[Default Applications]\n" << defaults;
  return record;
}

}  // namespace olto::test
