/*
 * Reads every entry directly in one folder, without descending, into a map keyed and so sorted by
 * file name; a missing folder makes directory_iterator throw.
 */
#include "support/folder_files.h"

#include <glib.h>

namespace olto::test {

std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(entry.path().c_str(), &contents, &length, &error)) {
      // Only a no-such-file error skips the entry; the error is freed before either path goes on.
      bool gone = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
      g_error_free(error);
      if (gone) continue;
    }
    // Anything else that cannot be read shows as an empty file.
    files[entry.path().filename().string()] = contents ? std::string(contents, length) : std::string();
    g_free(contents);
  }
  return files;
}

}  // namespace olto::test
