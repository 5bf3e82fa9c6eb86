// The download folder from the desktop's user-directories setting, in the test desktop's
// private home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/paths.h"

namespace {

using namespace olto::shell;
namespace fs = std::filesystem;

class DownloadDir : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = *path_config_dir() / "user-dirs.dirs";
    std::ifstream in(settings_);
    original_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override { write(original_); }
  void write(const std::string& text) { std::ofstream(settings_) << text; }

  fs::path settings_;
  std::string original_;
};

TEST_F(DownloadDir, FollowsTheUserDirectoriesSettingAtEveryCall) {
  const fs::path home = *path_home_dir();
  // The test desktop names $HOME/Downloads.
  EXPECT_EQ(*path_download_dir(), home / "Downloads");

  write("XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\n");
  EXPECT_EQ(*path_download_dir(), home / "Elsewhere");

  write("XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
  EXPECT_EQ(*path_download_dir(), fs::path("/srv/incoming"));
}

// Exits 0 when the download folder is unknown with that error text.
[[noreturn]] void exit_with_download_dir_state() {
  auto dir = path_download_dir();
  std::exit(!dir.ok() && dir.error() == "unknown path" ? 0 : 1);
}

TEST_F(DownloadDir, ASettingWithoutADownloadFolderIsAnUnknownPath) {
  // GLib remembers a folder it once knew, so a fresh process reads this setting.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write("XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EXIT(exit_with_download_dir_state(), ::testing::ExitedWithCode(0), "");
}

TEST(DesktopPaths, TheTestDesktopsDirectoriesAreTheShells) {
  EXPECT_EQ(path_config_dir()->string(), std::getenv("XDG_CONFIG_HOME"));
  EXPECT_EQ(path_data_dir()->string(), std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(path_home_dir()->string(), std::getenv("HOME"));
}

}  // namespace
