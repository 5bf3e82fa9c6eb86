// The window-state file on real files in a temporary folder: what is written comes back,
// damaged files mean no saved state, and a failed save leaves the earlier file alone.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/window_state/window_state.h"
#include "shell/window_state/window_state_file.h"
#include "shell/window_state/window_state_record.h"
#include "support/temp_folder.h"

namespace olto::shell {
namespace {

using test::TempFolder;

// The names in a folder.
std::vector<std::string> entries(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path().filename());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int count_log_lines(const std::string& err) {
  int lines = 0;
  for (size_t at = err.find("[Olto] "); at != std::string::npos; at = err.find("[Olto] ", at + 1)) {
    ++lines;
  }
  return lines;
}

const WindowStateMap kStates = {
    {"olto", {1200, 800, 40, 60, true, false, true, false}},
    {"olto-3", {640, 480, -1920, 0, false, true, false, true}},
    {"olto-ö", {1, 1, 2147483647, -2147483647 - 1, false, true, true, false}},
};

TEST(WindowStateFile, SavedRecordsComeBackAndTheFolderIsCreated) {
  TempFolder folder("olto-window-state-");
  const std::string path = (folder / "config/com.olto.af31122" / kWindowStateFileName).string();
  ASSERT_TRUE(save_window_state_file(path, kStates).ok());
  EXPECT_EQ(load_window_state_file(path), kStates);

  WindowStateMap replaced = {{"olto", {300, 200, 5, 6, false, true, true, false}}};
  ASSERT_TRUE(save_window_state_file(path, replaced).ok());
  EXPECT_EQ(load_window_state_file(path), replaced);
}

TEST(WindowStateFile, MissingEmptyOrDamagedFilesMeanNoSavedState) {
  struct Case {
    const char* name;
    const char* contents;  // null: no file at all
    int log_lines;
  };
  const Case cases[] = {
      {"missing", nullptr, 0},
      {"empty", "", 0},
      {"blank", " \n\t\n", 0},
      {"not json", "{\"olto\": {\"width\": 1", 1},
      {"not an object", "[1, 2, 3]", 1},
      {"record not an object", "{\"olto\": 5}", 1},
      {"field missing",
       "{\"olto\": {\"width\": 1, \"height\": 1, \"x\": 0, \"y\": 0, \"maximized\": false, "
       "\"visible\": true, \"decorated\": true}}",
       1},
      {"text for a number",
       "{\"olto\": {\"width\": \"1\", \"height\": 1, \"x\": 0, \"y\": 0, \"maximized\": false, "
       "\"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
       1},
      {"fraction for a number",
       "{\"olto\": {\"width\": 1.5, \"height\": 1, \"x\": 0, \"y\": 0, \"maximized\": false, "
       "\"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
       1},
      {"number out of range",
       "{\"olto\": {\"width\": 4294967296, \"height\": 1, \"x\": 0, \"y\": 0, \"maximized\": "
       "false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
       1},
      {"binary junk", "\x89PNG\r\n\x1a\n\xff\xfe", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("olto-window-state-");
    const std::string path = (folder / kWindowStateFileName).string();
    if (c.contents) write_file(path, c.contents);
    testing::internal::CaptureStderr();
    const WindowStateMap states = load_window_state_file(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(count_log_lines(err), c.log_lines) << err;
  }
}

TEST(WindowStateFile, ExtraKeysOfALaterVersionAreIgnored) {
  TempFolder folder("olto-window-state-");
  const std::string path = (folder / kWindowStateFileName).string();
  write_file(path,
             "{\"olto\": {\"width\": 10, \"height\": 20, \"x\": 3, \"y\": 4, \"maximized\": true, "
             "\"visible\": false, \"decorated\": false, \"fullscreen\": true, \"monitor\": \"X\"}}");
  const WindowStateMap expected = {{"olto", {10, 20, 3, 4, true, false, false, true}}};
  EXPECT_EQ(load_window_state_file(path), expected);
}

// A write that fails half-way (here: the file-size limit hits while writing) must leave
// the earlier file whole and no temporary file behind.
TEST(WindowStateFile, AFailedSaveLeavesTheEarlierFileIntact) {
  TempFolder folder("olto-window-state-");
  const std::string path = (folder / kWindowStateFileName).string();
  const WindowStateMap before = {{"olto", {1, 2, 3, 4, false, true, true, false}}};
  ASSERT_TRUE(save_window_state_file(path, before).ok());
  const std::string earlier = read_file(path);

  WindowStateMap bigger = kStates;
  for (int i = 0; i < 50; ++i) bigger["olto-" + std::to_string(i)] = {100, 100, i, i};

  struct rlimit saved_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  auto* saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  small.rlim_cur = earlier.size() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status saved = save_window_state_file(path, bigger);
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(read_file(path), earlier);
  EXPECT_EQ(entries(folder), std::vector<std::string>{kWindowStateFileName});
  EXPECT_EQ(load_window_state_file(path), before);
}

// The superuser ignores folder permissions, so as root the save runs in a child process
// that has given up its privileges.
TEST(WindowStateFile, AReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
  TempFolder folder("olto-window-state-");
  const std::string path = (folder / kWindowStateFileName).string();
  ASSERT_TRUE(save_window_state_file(path, kStates).ok());
  const std::string earlier = read_file(path);
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(g_chmod(folder.path().c_str(), 0500), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    const Status saved = save_window_state_file(path, {{"olto", {9, 9, 9, 9}}});
    _exit(saved.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  g_chmod(folder.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail (1) or privileges stayed (2)";
  EXPECT_EQ(read_file(path), earlier);
  EXPECT_EQ(entries(folder), std::vector<std::string>{kWindowStateFileName});
}

// A save killed half-way (here by the file-size limit's signal) leaves its temporary file;
// the next start removes that one and nothing a person keeps beside the state file.
TEST(WindowStateFile, OnlyTheTemporaryOfAKilledSaveIsRemovedAtStart) {
  TempFolder folder("olto-window-state-");
  const std::string path = (folder / kWindowStateFileName).string();
  ASSERT_TRUE(save_window_state_file(path, kStates).ok());
  const std::string earlier = read_file(path);
  const std::vector<std::string> users = {".window-state.json.backup", ".window-state.json.bak",
                                          ".window-state.json.Ab3xZ9", ".window-state.json.saving-backup1"};
  for (const auto& name : users) write_file((folder / name).string(), "mine");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit small = {16, 16};
    setrlimit(RLIMIT_FSIZE, &small);
    (void)save_window_state_file(path, kStates);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  std::vector<std::string> left;
  for (const auto& name : entries(folder)) {
    if (name != kWindowStateFileName && std::find(users.begin(), users.end(), name) == users.end()) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".window-state.json.saving-")) << left[0];

  // Only one old enough that no save can still be writing it goes.
  remove_stale_window_state_temporaries(path);
  EXPECT_TRUE(std::filesystem::exists(folder / left[0]));
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& name : users) std::filesystem::last_write_time(folder / name, an_hour_ago);
  std::filesystem::last_write_time(folder / left[0], an_hour_ago);
  remove_stale_window_state_temporaries(path);
  auto expected = users;
  expected.push_back(kWindowStateFileName);
  auto found = entries(folder);
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(read_file(path), earlier);
}

TEST(WindowStateRecord, OnlyTheDefaultRecordCountsAsNone) {
  EXPECT_TRUE(is_empty_record(WindowStateRecord{}));
  const WindowStateRecord differing[] = {
      {1, 0, 0, 0, false, true, true, false}, {0, 1, 0, 0, false, true, true, false},
      {0, 0, 1, 0, false, true, true, false}, {0, 0, 0, 1, false, true, true, false},
      {0, 0, 0, 0, true, true, true, false},  {0, 0, 0, 0, false, false, true, false},
      {0, 0, 0, 0, false, true, false, false}, {0, 0, 0, 0, false, true, true, true},
  };
  for (const auto& record : differing) EXPECT_FALSE(is_empty_record(record));
}

TEST(WindowStateFilter, PageRequestedWindowsAreNotTracked) {
  const std::pair<const char*, bool> cases[] = {
      {"olto", true},          {"olto-1", true},       {"olto-popup", true},
      {"olto-popupX1", true},  {"", true},             {"olto-popup-", false},
      {"olto-popup-7", false}, {"olto-popup-x", false},
  };
  for (const auto& [label, tracked] : cases) {
    EXPECT_EQ(is_window_state_tracked(label), tracked) << label;
  }
}

}  // namespace
}  // namespace olto::shell
