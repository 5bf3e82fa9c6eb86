#include "app/download/download_partial.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Name and size of every entry in the folder (a symbolic link as -1).
std::map<std::string, std::intmax_t> listing(const fs::path& folder) {
  std::map<std::string, std::intmax_t> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found[entry.path().filename().string()] =
        entry.is_symlink() ? -1 : static_cast<std::intmax_t>(entry.file_size());
  }
  return found;
}

// Only an empty reserved name with its partial file beside it, neither of this run, goes.
TEST(AbandonedDownloads, OnlyAnEmptyReservedNameWithItsPartialFileGoes) {
  olto::test::TempFolder temp{"olto-abandoned-"};
  const fs::path folder = temp.path();
  const std::map<std::string, std::string> files = {
      {"killed.bin", ""},         {"killed.bin.wkdownload", "part"},  // left by a killed run
      {"empty.bin", ""},          {"empty.bin.wkdownload", ""},       // killed before any body
      {"finished.bin", "whole"},  {"finished.bin.wkdownload", "pa"},  // the name holds data
      {"alone.bin", ""},                                              // no partial beside it
      {"orphan.bin.wkdownload", "part"},                              // no name beside it
      {".wkdownload", ""},
      {"target.bin", ""},         {"linked.bin.wkdownload", "part"},
  };
  for (const auto& [name, text] : files) std::ofstream(folder / name) << text;
  fs::create_symlink(folder / "target.bin", folder / "linked.bin");  // not a regular file
  auto running = olto::create_partial_download((folder / "running.bin").string());
  ASSERT_TRUE(running.ok()) << running.error();

  auto removed = olto::remove_abandoned_downloads(folder.string());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{(folder / "empty.bin").string(), (folder / "killed.bin").string()}));
  EXPECT_EQ(listing(folder), (std::map<std::string, std::intmax_t>{{".wkdownload", 0},
                                                                  {"alone.bin", 0},
                                                                  {"finished.bin", 5},
                                                                  {"finished.bin.wkdownload", 2},
                                                                  {"linked.bin", -1},
                                                                  {"linked.bin.wkdownload", 4},
                                                                  {"orphan.bin.wkdownload", 4},
                                                                  {"running.bin", 0},
                                                                  {"running.bin.wkdownload", 0},
                                                                  {"target.bin", 0}}));
  olto::discard_partial_download(*running);
  EXPECT_TRUE(olto::remove_abandoned_downloads((folder / "missing").string()).empty());
}

}  // namespace
