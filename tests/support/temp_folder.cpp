#include "support/temp_folder.h"

#include <glib.h>

#include <system_error>

namespace olto::test {
namespace {

namespace fs = std::filesystem;

// Folders get their owner's rights back first, so that everything in them can go.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(path, ignored)) remove_tree(entry.path());
  }
  fs::remove(path, ignored);
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  gchar* made = g_dir_make_tmp((prefix + "XXXXXX").c_str(), nullptr);
  if (made) path_ = made;
  g_free(made);
}

TempFolder::~TempFolder() {
  if (!path_.empty()) remove_tree(path_);
}

}  // namespace olto::test
