// What a killed run left of its downloads goes at the next start, and nothing else: the run's
// record tells its own reserved names from the same pairs of anyone else in the folder. The
// killed run is a child process that records its downloads and is killed with SIGKILL.
#include "app/download/download_partial.h"
#include "app/download/download_record.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Name and size of every entry in the folder.
std::map<std::string, std::intmax_t> listing(const fs::path& folder) {
  std::map<std::string, std::intmax_t> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found[entry.path().filename().string()] = static_cast<std::intmax_t>(entry.file_size());
  }
  return found;
}

class AbandonedDownloads : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  std::string in_folder(const std::string& name) const { return (folder_ / name).string(); }

  // A run that records its downloads, does `work` and is killed.
  void killed_run(const std::function<void()>& work) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      olto::keep_download_record(record_);
      work();
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run failed before its end";
  }

  // A native download left with `body` in its partial file.
  void left(const std::string& name, const std::string& body = "") {
    auto download = olto::create_partial_download(in_folder(name));
    if (!download || ::write(download->fd.get(), body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
      _exit(3);
    }
  }

  std::vector<std::string> removed() {
    auto names = olto::remove_abandoned_downloads(record_);
    std::sort(names.begin(), names.end());
    return names;
  }

  olto::test::TempFolder temp_{"olto-abandoned-"};
  fs::path folder_ = temp_.path() / "Downloads";
  std::string record_ = (temp_.path() / "data" / "downloads-under-way.jsonl").string();
  fs::path user_file_ = temp_.path() / "notes.txt";
};

TEST_F(AbandonedDownloads, OnlyThisProgramsUnfinishedPairsGo) {
  // Another program's download under way, and a person's own pair: never this program's.
  std::ofstream(folder_ / "browser-file.bin");
  std::ofstream(folder_ / "browser-file.bin.wkdownload") << std::string(68 * 1024, 'b');
  std::ofstream(folder_ / "keep.bin");
  std::ofstream(folder_ / "keep.bin.wkdownload") << "the user's own one";

  killed_run([&] {
    left("killed.bin", "part");
    left("empty.bin");  // killed before any body
    left("filled.bin");
    left("replaced.bin");
    left("alone.bin");
    left("swapped.bin", "part");
    auto done = olto::create_partial_download(in_folder("done.bin"));
    if (!done || ::write(done->fd.get(), "whole", 5) != 5 || !olto::complete_partial_download(*done)) _exit(3);
    auto failed = olto::create_partial_download(in_folder("failed.bin"));
    if (!failed) _exit(3);
    olto::discard_partial_download(*failed);
    // The engine's downloads: the name reserved here; the engine writes it anew as a file
    // of its own and makes the partial file, and says so (or is killed before it can).
    auto engine = olto::create_download_file(in_folder("engine.bin"));
    if (!engine) _exit(3);
    olto::track_engine_download(*engine);
    std::ofstream(folder_ / "engine.bin.wkdownload") << "engine part";
    auto made = olto::create_download_file(in_folder("made.bin"));
    if (!made) _exit(3);
    olto::track_engine_download(*made);
    std::ofstream(folder_ / "made.bin.engine-temporary");
    fs::rename(folder_ / "made.bin.engine-temporary", folder_ / "made.bin");
    std::ofstream(folder_ / "made.bin.wkdownload") << "engine part";
    olto::engine_download_created(in_folder("made.bin"));
  });
  std::ofstream(folder_ / "filled.bin") << "now data";  // the name holds data
  fs::remove(folder_ / "replaced.bin");
  std::ofstream(folder_ / "replaced.bin");  // empty again, but another file
  // An earlier clean-up killed between the partial file and the name: the name is still
  // the one reserved, and goes now.
  fs::remove(folder_ / "alone.bin.wkdownload");
  // The name is still the run's, but another file has taken the partial file's place.
  fs::remove(folder_ / "swapped.bin.wkdownload");
  std::ofstream(folder_ / "swapped.bin.wkdownload") << "not the run's";

  EXPECT_EQ(removed(), (std::vector<std::string>{in_folder("alone.bin"), in_folder("empty.bin"),
                                                 in_folder("engine.bin"), in_folder("killed.bin"),
                                                 in_folder("made.bin"), in_folder("swapped.bin")}));
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::intmax_t>{{"browser-file.bin", 0},
                                                                   {"browser-file.bin.wkdownload", 68 * 1024},
                                                                   {"done.bin", 5},
                                                                   {"filled.bin", 8},
                                                                   {"filled.bin.wkdownload", 0},
                                                                   {"keep.bin", 0},
                                                                   {"keep.bin.wkdownload", 18},
                                                                   {"replaced.bin", 0},
                                                                   {"replaced.bin.wkdownload", 0},
                                                                   {"swapped.bin.wkdownload", 13}}));

  // This run takes the record over: the earlier run's entries are gone, its own come and go.
  olto::keep_download_record(record_);
  EXPECT_EQ(olto::read_download_record(record_).value(), std::vector<olto::ReservedName>{});
  auto running = olto::create_partial_download(in_folder("running.bin"));
  ASSERT_TRUE(running.ok()) << running.error();
  auto recorded = olto::read_download_record(record_);
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ(recorded->front().path, in_folder("running.bin"));
  EXPECT_TRUE(olto::still_reserved(recorded->front()));
  EXPECT_TRUE(removed().empty());  // a download of this run is never an earlier one's
  olto::discard_partial_download(*running);
  EXPECT_EQ(fs::file_size(record_), 0u);
}

TEST_F(AbandonedDownloads, AMissingOrDamagedRecordRemovesNothing) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::size_t lines;  // on standard error
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(record_); }, 0},
      {"cut short", [&] { std::ofstream(record_, std::ios::app) << "{\"reserved\":\"" + in_folder("x"); }, 1},
      {"not a download", [&] { std::ofstream(record_, std::ios::app) << "[1, 2]\n"; }, 1},
      {"not a record", [&] { std::ofstream(record_, std::ios::app) << "\x7f" "ELF\n"; }, 1},
      {"a folder", [&] { fs::remove(record_); fs::create_directory(record_); }, 1},
      // Someone's own file under the record's name: never read as the record, whatever it holds.
      {"a symbolic link", [&] { fs::rename(record_, user_file_); fs::create_symlink(user_file_, record_); }, 1},
      {"a hard link", [&] { fs::create_hard_link(record_, user_file_); }, 1},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::remove_all(record_);
    fs::remove(user_file_);
    killed_run([&] { left("killed.bin", "part"); });
    c.damage();
    ::testing::internal::CaptureStderr();
    auto names = removed();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.empty()) << c.what;
    EXPECT_EQ(listing(folder_), (std::map<std::string, std::intmax_t>{{"killed.bin", 0}, {"killed.bin.wkdownload", 4}}))
        << c.what;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), static_cast<long>(c.lines)) << c.what << printed;
    if (c.lines) {
      EXPECT_TRUE(printed.starts_with("[Olto] Ignoring the damaged download record " + record_)) << printed;
    }
  }
}

// A record that did not read as one is someone's own file, or holds what nobody can tell:
// it is never emptied or written, and this run records nothing in it.
TEST_F(AbandonedDownloads, ARecordThatIsNotOneIsLeftAsItIs) {
  const std::string notes = "my notes, two names for one file\n";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a hard link", [&] { std::ofstream(user_file_) << notes; fs::create_hard_link(user_file_, record_); }},
      {"a symbolic link", [&] { std::ofstream(user_file_) << notes; fs::create_symlink(user_file_, record_); }},
      {"cut short", [&] { std::ofstream(record_) << notes.substr(0, 10); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(record_);
    fs::remove(user_file_);
    fs::create_directories(fs::path(record_).parent_path());
    c.make();
    const fs::path text = fs::exists(user_file_) ? user_file_ : fs::path(record_);
    const std::string before = std::string(std::istreambuf_iterator<char>(std::ifstream(text).rdbuf()), {});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(olto::remove_abandoned_downloads(record_).empty()) << c.what;
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(printed.ends_with("; it is left as it is, and downloads are not recorded\n")) << printed;

    // Nor is it taken over as the record; a download then goes as ever.
    olto::keep_download_record(record_);
    auto download = olto::create_partial_download(in_folder("after.bin"));
    ASSERT_TRUE(download.ok()) << download.error();
    olto::discard_partial_download(*download);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(text).rdbuf()), {}), before) << c.what;
  }
}

}  // namespace
