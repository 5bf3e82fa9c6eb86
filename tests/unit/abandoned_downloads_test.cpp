// What an ended run left of its downloads goes at a later start, and nothing else: the run's
// record tells its own reserved names from the same pairs of anyone else in the folder, and
// its lock tells a run that has ended from one that still runs. The runs are child processes
// that record their downloads, and are killed with SIGKILL or left running.
#include "app/download/download_partial.h"
#include "app/download/download_record.h"
#include "support/temp_folder.h"
#include "util/download_steps.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  return std::string(std::istreambuf_iterator<char>(std::ifstream(path).rdbuf()), {});
}

// The name of a folder's entry, the random mark of the engine's destinations written as
// XXXXXX.
std::string marked_name(const fs::directory_entry& entry) {
  static const std::regex mark(R"(\.[A-Za-z0-9]{6}\.part)");
  return std::regex_replace(entry.path().filename().string(), mark, ".XXXXXX.part");
}

// Name and size of every entry in the folder.
std::map<std::string, std::intmax_t> listing(const fs::path& folder) {
  std::map<std::string, std::intmax_t> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found[marked_name(entry)] =
        fs::is_regular_file(entry.symlink_status()) ? static_cast<std::intmax_t>(entry.file_size()) : -1;
  }
  return found;
}

// Puts another file in `path`'s place. It is made while the old one still exists and then
// renamed over it, so that it cannot be given the old one's freed inode number (ext4 hands
// a freed number out again at once), which would make it the same file to the clean-up.
void put_another_file(const fs::path& path, const std::string& content) {
  fs::path beside = path;
  beside += ".another";
  std::ofstream(beside) << content;
  fs::rename(beside, path);
}

// Where a run is stopped: at the `kill_at`-th mark of its download steps (of the name
// `kill_name`, when one is given), as a kill at that moment would stop it.
int kill_at = 0;
const char* kill_name = nullptr;
int marks_seen = 0;

void kill_at_mark(const char* step) {
  if (kill_name && std::string_view(step) != kill_name) return;
  if (++marks_seen == kill_at) ::raise(SIGKILL);
}

// The regular files of the folder with what they hold; anything else as "(not a file)".
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found[marked_name(entry)] = fs::is_regular_file(entry.symlink_status()) ? read_file(entry.path()) : "(not a file)";
  }
  return found;
}

// The engine's last step, moving its whole body over its destination, done at the
// `move_at_look`-th look of the program's at the engine's files.
int move_at_look = 0;
int looks_seen = 0;
std::function<void()> engine_moves;

void move_at_mark(const char* step) {
  if (std::string_view(step) == "engine file looked at" && ++looks_seen == move_at_look) engine_moves();
}

class AbandonedDownloads : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  std::string in_folder(const std::string& name) const { return (folder_ / name).string(); }

  // A run that records its downloads, does `work` and is killed; as an unprivileged user
  // when asked (see ended_run).
  void killed_run(const std::function<void()>& work, bool unprivileged = false) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unprivileged) become_unprivileged();
      olto::keep_download_record(records_);
      work();
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run failed before its end";
  }

  // A run that records its downloads, does `work` and then `meanwhile` over and over until
  // it is killed; returned once `work` is done.
  pid_t running_run(const std::function<void()>& work, const std::function<void()>& meanwhile) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      olto::keep_download_record(records_);
      work();
      if (::write(ready[1], "r", 1) != 1) _exit(3);
      for (;;) meanwhile();
    }
    ::close(ready[1]);  // so that a run that fails before it is ready ends the wait
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the run failed before it was ready";
    ::close(ready[0]);
    return child;
  }

  // A run that records its downloads and does `work`, killed at its `step`-th mark (of the
  // name `named`, when given); false when it ended before that.
  bool killed_at_step(int step, const std::function<void()>& work, const char* named = nullptr) {
    pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      olto::keep_download_record(records_);
      kill_at = step;
      kill_name = named;
      olto::set_download_step_hook(kill_at_mark);
      work();
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the run failed";
    return killed;
  }

  // An unprivileged user (when this is root), who cannot remove what a read-only folder
  // holds, and can use the folders as set up by let_the_unprivileged_in.
  static constexpr uid_t kNobody = 65534;
  static void become_unprivileged() {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
  }
  void let_the_unprivileged_in() {
    fs::create_directories(records_);
    if (geteuid() != 0) return;
    for (const fs::path& path : {temp_.path(), temp_.path() / "data"}) ASSERT_EQ(g_chmod(path.c_str(), 0755), 0);
    for (const fs::path& path : {folder_, fs::path(records_)}) ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }

  // A run that does `work` and ends as usual; as an unprivileged user when asked.
  void ended_run(const std::function<void()>& work, bool unprivileged = false) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unprivileged) become_unprivileged();
      work();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed";
  }

  // A download of the command left with `body` in its partial file.
  void left(const std::string& name, const std::string& body = "") {
    auto download = olto::create_partial_download(in_folder(name));
    if (!download || ::write(download->fd.get(), body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
      _exit(3);
    }
  }

  // A download of the engine's: the name reserved and the destination recorded; then what
  // the engine makes there, the destination (with `blob`, the body straight into it) and
  // its partial file; and whether the engine has said so.
  std::string engine_left(const std::string& name, bool made, bool told, const std::string& blob = "") {
    auto download = olto::reserve_engine_download(in_folder(name));
    if (!download) _exit(3);
    if (made) {
      std::ofstream(download->destination) << blob;
      if (blob.empty()) std::ofstream(download->destination + ".wkdownload") << "engine part";
    }
    if (told) olto::engine_download_created(download->destination);
    return download->destination;
  }

  std::vector<std::string> removed(bool with_single = false) {
    auto names = olto::remove_abandoned_downloads(records_, with_single ? std::optional(single_) : std::nullopt);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<fs::path> records() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(records_, error)) found.push_back(entry.path());
    return found;
  }

  olto::test::TempFolder temp_{"olto-abandoned-"};
  fs::path folder_ = temp_.path() / "Downloads";
  std::string records_ = (temp_.path() / "data" / "downloads-under-way").string();
  std::string single_ = (temp_.path() / "data" / "downloads-under-way.jsonl").string();
  fs::path user_file_ = temp_.path() / "notes.txt";
};

TEST_F(AbandonedDownloads, OnlyThisProgramsUnfinishedDownloadsGo) {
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
    left("removed.bin", "part");
    left("alone.bin");
    left("swapped.bin", "part");
    auto done = olto::create_partial_download(in_folder("done.bin"));
    if (!done || ::write(done->fd.get(), "whole", 5) != 5 || !olto::complete_partial_download(*done)) _exit(3);
    auto failed = olto::create_partial_download(in_folder("failed.bin"));
    if (!failed) _exit(3);
    olto::discard_partial_download(*failed);
    // The engine's: killed before it made its files, after (before it could say so, and
    // after), a blob written straight into its destination, one finished and saved.
    engine_left("unstarted.bin", false, false);
    engine_left("unheard.bin", true, false);
    engine_left("made.bin", true, true);
    engine_left("blob.bin", true, true, "blob part");
    engine_left("foreign.bin", true, true);
    auto saved = olto::complete_engine_download(engine_left("saved.bin", true, true, "saved"));
    if (!saved) _exit(3);
  });
  // The name holds data, or is another file: it stays, and the partial file goes all the
  // same, known by its own identity.
  std::ofstream(folder_ / "filled.bin") << "now data";
  put_another_file(folder_ / "replaced.bin", "");
  std::ofstream(folder_ / "removed.bin") << "re-made";
  fs::remove(folder_ / "removed.bin");
  // An earlier clean-up killed between the partial file and the name: the name is still
  // the one reserved, and goes now.
  fs::remove(folder_ / "alone.bin.wkdownload");
  // The name is still the run's, but another file has taken the partial file's place.
  put_another_file(folder_ / "swapped.bin.wkdownload", "not the run's");
  // The same beside the engine's destination.
  std::vector<fs::path> engine_parts;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("foreign.bin.") && name.ends_with(".part.wkdownload")) engine_parts.push_back(entry.path());
  }
  ASSERT_EQ(engine_parts.size(), 1u);
  put_another_file(engine_parts.front(), "someone's");

  EXPECT_EQ(removed(), (std::vector<std::string>{in_folder("alone.bin"), in_folder("blob.bin"),
                                                 in_folder("empty.bin"), in_folder("filled.bin"),
                                                 in_folder("foreign.bin"), in_folder("killed.bin"),
                                                 in_folder("made.bin"), in_folder("removed.bin"),
                                                 in_folder("replaced.bin"), in_folder("swapped.bin"),
                                                 in_folder("unheard.bin"), in_folder("unstarted.bin")}));
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::intmax_t>{{"browser-file.bin", 0},
                                                                   {"browser-file.bin.wkdownload", 68 * 1024},
                                                                   {"done.bin", 5},
                                                                   {"filled.bin", 8},
                                                                   {"foreign.bin.XXXXXX.part.wkdownload", 9},
                                                                   {"keep.bin", 0},
                                                                   {"keep.bin.wkdownload", 18},
                                                                   {"replaced.bin", 0},
                                                                   {"saved.bin", 5},
                                                                   {"swapped.bin.wkdownload", 13}}));
  EXPECT_TRUE(records().empty());  // the ended run's record goes with its downloads

  // This run's own record: its downloads come and go in it, and are never an earlier one's.
  olto::keep_download_record(records_);
  ASSERT_EQ(records().size(), 1u);
  const fs::path own = records().front();
  auto running = olto::create_partial_download(in_folder("running.bin"));
  ASSERT_TRUE(running.ok()) << running.error();
  auto recorded = olto::parse_download_record(read_file(own));
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ(recorded->front().path, in_folder("running.bin"));
  EXPECT_TRUE(olto::still_reserved(recorded->front()));
  EXPECT_TRUE(removed().empty());
  EXPECT_TRUE(fs::exists(in_folder("running.bin.wkdownload")));
  olto::discard_partial_download(*running);
  EXPECT_EQ(fs::file_size(own), 0u);
  ended_run([] { olto::discard_all_partial_downloads(); });  // the exit: an empty record goes
  EXPECT_TRUE(records().empty());
}

// Two desktop sessions of one user share the home: a program that still runs keeps its
// downloads, whatever another one finds at its start; once it has ended, they go.
TEST_F(AbandonedDownloads, ARunningProgramsDownloadsAreNeverTakenForLeftovers) {
  pid_t child = running_run(
      [&] {
        left("native.bin", "part");
        engine_left("engine.bin", true, true);
      },
      [] { ::pause(); });
  const auto under_way = std::map<std::string, std::intmax_t>{{"engine.bin", 0},
                                                               {"engine.bin.XXXXXX.part", 0},
                                                               {"engine.bin.XXXXXX.part.wkdownload", 11},
                                                               {"native.bin", 0},
                                                               {"native.bin.wkdownload", 4}};
  ASSERT_EQ(listing(folder_), under_way);

  EXPECT_TRUE(removed().empty());
  EXPECT_EQ(listing(folder_), under_way);
  EXPECT_EQ(records().size(), 1u);

  ::kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(removed(), (std::vector<std::string>{in_folder("engine.bin"), in_folder("native.bin")}));
  EXPECT_TRUE(listing(folder_).empty());
  EXPECT_TRUE(records().empty());
}

// The one record that earlier versions kept, in their form, still counts after an upgrade;
// it is read only when asked (by the only running instance).
TEST_F(AbandonedDownloads, TheRecordOfEarlierVersionsIsStillRead) {
  std::ofstream(folder_ / "old.bin");
  std::ofstream(folder_ / "old.bin.wkdownload") << "part";
  auto name = olto::reserved_name_at(in_folder("old.bin")).value();
  auto partial = olto::reserved_name_at(in_folder("old.bin.wkdownload")).value();
  fs::create_directories(fs::path(single_).parent_path());
  std::ofstream(single_) << "{\"reserved\":\"" << name.path << "\",\"device\":" << name.device
                         << ",\"inode\":" << *name.inode << ",\"changed\":" << *name.changed_ns << "}\n"
                         << "{\"reserved\":\"" << name.path << "\",\"device\":" << name.device
                         << ",\"inode\":" << *name.inode << ",\"changed\":" << *name.changed_ns
                         << ",\"partial\":" << *partial.inode << "}\n"
                         << "{\"reserved\":\"" << in_folder("gone.bin")
                         << "\",\"device\":1,\"inode\":2,\"changed\":3}\n"
                         << "{\"released\":\"" << in_folder("gone.bin") << "\"}\n";

  EXPECT_TRUE(removed(false).empty());
  EXPECT_EQ(listing(folder_).size(), 2u);
  EXPECT_EQ(removed(true), std::vector<std::string>{in_folder("old.bin")});
  EXPECT_TRUE(listing(folder_).empty());
  EXPECT_FALSE(fs::exists(single_));
}

TEST_F(AbandonedDownloads, AMissingOrDamagedRecordRemovesNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::size_t lines;  // on standard error
  };
  const Case cases[] = {
      {"missing", [](const fs::path& record) { fs::remove(record); }, 0},
      {"cut short", [](const fs::path& record) { std::ofstream(record, std::ios::app) << "{\"reserved\":\"x"; }, 1},
      {"not a download", [](const fs::path& record) { std::ofstream(record, std::ios::app) << "[1, 2]\n"; }, 1},
      {"not a record", [](const fs::path& record) { std::ofstream(record, std::ios::app) << "\x7f" "ELF\n"; }, 1},
      {"a folder", [](const fs::path& record) { fs::remove(record); fs::create_directory(record); }, 1},
      // Someone's own file in a record's place: never read as a record, whatever it holds.
      {"a symbolic link",
       [&](const fs::path& record) { fs::rename(record, user_file_); fs::create_symlink(user_file_, record); }, 1},
      {"a hard link", [&](const fs::path& record) { fs::create_hard_link(record, user_file_); }, 1},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::remove_all(records_);
    fs::remove(user_file_);
    killed_run([&] { left("killed.bin", "part"); });
    ASSERT_EQ(records().size(), 1u);
    const fs::path record = records().front();
    c.damage(record);
    ::testing::internal::CaptureStderr();
    auto names = removed();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.empty()) << c.what;
    EXPECT_EQ(listing(folder_), (std::map<std::string, std::intmax_t>{{"killed.bin", 0}, {"killed.bin.wkdownload", 4}}))
        << c.what;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), static_cast<long>(c.lines)) << c.what << printed;
    if (c.lines) {
      EXPECT_TRUE(printed.starts_with("[Olto] Ignoring the damaged download record " + record.string() + ": "))
          << printed;
      EXPECT_TRUE(printed.ends_with("; it is left as it is\n")) << printed;
      EXPECT_TRUE(fs::exists(fs::symlink_status(record))) << c.what;
    }
  }
}

// A file in a record's place that is not one (someone's own file, or what nobody can tell)
// is never emptied, written or removed; downloads then go as ever.
TEST_F(AbandonedDownloads, ARecordThatIsNotOneIsLeftAsItIs) {
  const std::string notes = "my notes, two names for one file\n";
  struct Case {
    const char* what;
    fs::path place;
    std::function<void(const fs::path&)> make;
  };
  const fs::path in_records = fs::path(records_) / "theirs.jsonl";
  const Case cases[] = {
      {"a hard link", single_, [&](const fs::path& at) { fs::create_hard_link(user_file_, at); }},
      {"a symbolic link", single_, [&](const fs::path& at) { fs::create_symlink(user_file_, at); }},
      {"cut short", single_, [&](const fs::path& at) { fs::copy_file(user_file_, at); fs::resize_file(at, 10); }},
      {"a symbolic link among the records", in_records,
       [&](const fs::path& at) { fs::create_symlink(user_file_, at); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp_.path() / "data");
    fs::create_directories(records_);
    std::ofstream(user_file_) << notes;
    c.make(c.place);
    const std::string before = read_file(c.place);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(removed(true).empty()) << c.what;
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(printed.ends_with("; it is left as it is\n")) << printed;

    olto::keep_download_record(records_);
    auto download = olto::create_partial_download(in_folder("after.bin"));
    ASSERT_TRUE(download.ok()) << download.error();
    olto::discard_partial_download(*download);
    EXPECT_EQ(read_file(c.place), before) << c.what;
    EXPECT_EQ(read_file(user_file_), notes) << c.what;
  }
}

// A file that cannot be removed (its folder made read-only) keeps its download in the
// record, at the end of the download and at a later start alike, until a start can remove
// it. The runs that cannot remove are an unprivileged user's, as root may remove anything.
TEST_F(AbandonedDownloads, AFailedRemovalIsTriedAgainAtTheNextStart) {
  let_the_unprivileged_in();
  const auto left_behind = std::map<std::string, std::intmax_t>{{"engine.bin", 0},
                                                                 {"engine.bin.XXXXXX.part", 0},
                                                                 {"engine.bin.XXXXXX.part.wkdownload", 11},
                                                                 {"native.bin", 0},
                                                                 {"native.bin.wkdownload", 4}};

  ended_run(
      [&] {
        olto::keep_download_record(records_);
        auto native = olto::create_partial_download(in_folder("native.bin"));
        if (!native || ::write(native->fd.get(), "part", 4) != 4) _exit(3);
        std::string engine = engine_left("engine.bin", true, true);
        if (g_chmod(folder_.c_str(), 0500) != 0) _exit(3);
        olto::discard_partial_download(*native);
        olto::discard_engine_download(engine);
        olto::discard_all_partial_downloads();
      },
      true);
  EXPECT_EQ(listing(folder_), left_behind);
  ASSERT_EQ(records().size(), 1u);

  ended_run([&] { if (!removed().empty()) _exit(3); }, true);
  EXPECT_EQ(listing(folder_), left_behind);
  ASSERT_EQ(records().size(), 1u);

  ASSERT_EQ(g_chmod(folder_.c_str(), 0700), 0);
  EXPECT_EQ(removed(), (std::vector<std::string>{in_folder("engine.bin"), in_folder("native.bin")}));
  EXPECT_TRUE(listing(folder_).empty());
  EXPECT_TRUE(records().empty());
}

// A download folder that is another file system's at the next start (a drive not mounted
// over its mount point, a link to a folder elsewhere) holds none of a killed run's files:
// its downloads stay in the record until their own folder is back, and then go.
TEST_F(AbandonedDownloads, AFolderOfAnotherFileSystemKeepsItsDownloadsForALaterStart) {
  struct stat here {};
  ASSERT_EQ(::stat(temp_.path().c_str(), &here), 0);
  fs::path elsewhere;
  for (const char* candidate : {"/dev/shm", g_get_user_runtime_dir()}) {
    struct stat there {};
    if (::stat(candidate, &there) == 0 && there.st_dev != here.st_dev && ::access(candidate, W_OK) == 0) {
      std::string made = (fs::path(candidate) / "olto-elsewhere-XXXXXX").string();
      if (::mkdtemp(made.data())) elsewhere = made;
      break;
    }
  }
  if (elsewhere.empty()) GTEST_SKIP() << "no other file system to put in the folder's place";
  const fs::path link = temp_.path() / "Downloads-link";
  fs::create_directory_symlink(folder_, link);
  killed_run([&] {
    auto native = olto::create_partial_download((link / "native.bin").string());
    if (!native || ::write(native->fd.get(), "part", 4) != 4) _exit(3);
    if (!olto::reserve_engine_download((link / "engine.bin").string())) _exit(3);
  });
  const auto left_behind = listing(folder_);
  ASSERT_EQ(left_behind.size(), 3u);

  fs::remove(link);
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_TRUE(removed().empty());
  EXPECT_EQ(listing(folder_), left_behind);
  EXPECT_EQ(records().size(), 1u);

  fs::remove(link);
  fs::create_directory_symlink(folder_, link);
  EXPECT_EQ(removed(), (std::vector<std::string>{(link / "engine.bin").string(), (link / "native.bin").string()}));
  EXPECT_TRUE(listing(folder_).empty());
  EXPECT_TRUE(records().empty());
  fs::remove_all(elsewhere);
}

// A record written anew is locked before it is written: another start looking at the
// records meanwhile never takes a running program's downloads for an ended run's.
TEST_F(AbandonedDownloads, ARecordWrittenAnewIsNeverTakenForAnEndedRuns) {
  // Downloads come and go beside one under way, and the record is written anew.
  pid_t child = running_run([&] { left("long.bin", "part"); },
                            [&] {
                              auto quick = olto::create_partial_download(in_folder("quick.bin"));
                              if (!quick || ::write(quick->fd.get(), "q", 1) != 1 ||
                                  !olto::complete_partial_download(*quick) || !fs::remove(in_folder("quick.bin"))) {
                                _exit(3);
                              }
                            });
  // Each writing anew makes a new record: looked at until twenty of them have been seen.
  std::set<fs::path> seen;
  int status = 0;
  for (int look = 0; seen.size() < 20; ++look) {
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run failed";
    for (const auto& record : records()) seen.insert(record);
    ASSERT_TRUE(removed().empty()) << "look " << look;
    ASSERT_TRUE(fs::exists(in_folder("long.bin.wkdownload"))) << "look " << look;
  }
  ::kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  auto gone = removed();
  EXPECT_TRUE(std::find(gone.begin(), gone.end(), in_folder("long.bin")) != gone.end());
  auto left_behind = listing(folder_);
  left_behind.erase("quick.bin");  // a download done, not yet taken away by the run
  EXPECT_TRUE(left_behind.empty());
}

// A kill at any step of a download, from the taking of its name to the move of its body
// (under the next free name, when the person saved a file over the reserved one), and of
// the record's being written anew, leaves nothing that the next start does not remove:
// every file was recorded before it had its name, and no record was ever without the
// downloads under way. What stays is the person's and the whole bodies.
TEST_F(AbandonedDownloads, AKillAtAnyStepLeavesNothingTheNextStartMisses) {
  auto write = [](const olto::PartialDownload& download, const std::string& body) {
    if (::write(download.fd.get(), body.data(), body.size()) != static_cast<ssize_t>(body.size())) _exit(3);
  };
  auto command = [&](const std::string& name, const std::string& body, const std::function<void()>& meanwhile) {
    auto download = olto::create_partial_download(in_folder(name));
    if (!download) _exit(3);
    write(*download, body);
    meanwhile();
    if (!olto::complete_partial_download(*download)) _exit(3);
  };
  struct Case {
    const char* what;
    std::function<void()> work;
    std::map<std::string, std::string> may_stay;  // beside the person's files
    std::vector<std::string> names;               // the names it may reserve
    const char* named = nullptr;                  // only the marks of this name count
  };
  const Case cases[] = {
      {"the command's download", [&] { command("a.bin", "body", [] {}); }, {{"a.bin", "body"}}, {"a.bin"}},
      {"the command's download, the person's file saved over its name",
       [&] { command("b.bin", "body", [&] { std::ofstream(folder_ / "b.bin") << "mine"; }); },
       {{"b.bin", "mine"}, {"b-1.bin", "body"}},
       {"b.bin", "b-1.bin"}},
      {"the engine's download",
       [&] {
         auto download = olto::reserve_engine_download(in_folder("c.bin"));
         if (!download) _exit(3);
         std::ofstream(download->destination).flush();
         std::ofstream(download->destination + ".wkdownload") << "body";
         olto::engine_download_created(download->destination);
         fs::rename(download->destination + ".wkdownload", download->destination);
         if (!olto::complete_engine_download(download->destination)) _exit(3);
       },
       {{"c.bin", "body"}},
       {"c.bin"}},
      {"a failed download",
       [&] {
         auto download = olto::create_partial_download(in_folder("d.bin"));
         if (!download) _exit(3);
         write(*download, "part");
         olto::discard_partial_download(*download);
       },
       {},
       {"d.bin"}},
  };
  // Many downloads come and go beside one under way: their released lines make the record
  // be written anew.
  std::map<std::string, std::string> finished;
  for (int i = 0; i < 40; ++i) finished["q" + std::to_string(i) + ".bin"] = "q";
  auto many = [&] {
    auto under_way = olto::create_partial_download(in_folder("long.bin"));
    if (!under_way) _exit(3);
    write(*under_way, "part");
    for (const auto& [name, body] : finished) command(name, body, [] {});
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* step : {"record made", "record written", "record removed"}) {
    all.push_back({"a record written anew", many, finished, {"long.bin"}, step});
  }

  for (const auto& c : all) {
    bool killed = true;
    for (int step = 1; killed && step < 200; ++step) {
      fs::remove_all(folder_);
      fs::remove_all(records_);
      fs::create_directories(folder_);
      std::ofstream(folder_ / "notes.txt") << "mine";
      killed = killed_at_step(step, c.work, c.named);
      if (c.named && !killed) ADD_FAILURE() << c.what << ": never reached " << c.named;
      if (c.named) killed = false;  // the first of these marks is the one that matters
      // Then someone else makes what the download had not made yet: an empty file at its
      // name, another program's partial file beside it. On ext4 and tmpfs they may well get
      // the inode numbers of files the killed run had made and a record names, were those
      // gone with the kill.
      std::map<std::string, std::string> mine{{"notes.txt", "mine"}};
      for (const std::string& name : c.names) {
        for (auto [made, content] : {std::pair{name, ""}, std::pair{name + ".wkdownload", "theirs"}}) {
          if (fs::exists(fs::symlink_status(folder_ / made))) continue;
          std::ofstream(folder_ / made) << content;
          mine[made] = content;
        }
      }
      removed();
      auto left = contents(folder_);
      for (const auto& [name, content] : mine) {
        EXPECT_EQ(left[name], content) << c.what << ", killed at step " << step << ": " << name;
        left.erase(name);
      }
      for (const auto& [name, content] : left) {
        auto may = c.may_stay.find(name);
        EXPECT_TRUE(may != c.may_stay.end() && may->second == content)
            << c.what << ", killed at step " << step << ": " << name << " left with \"" << content << "\"";
      }
      EXPECT_TRUE(records().empty()) << c.what << ", step " << step;
    }
  }
}

// The engine makes its destination and its partial file beside it, tells, writes the body
// there and moves it over the destination once it is whole. However those steps fall around
// the program's look at its files (before it, between its looks, after it), a body that the
// engine reports whole is saved under its name. Only a file that is surely someone else's at
// the destination fails the download; nothing of the download's is then left outside the
// record: a file that may be its own stays in it, for a later start.
TEST_F(AbandonedDownloads, AWholeEngineBodyIsSavedHoweverTheEngineTimesItsFiles) {
  struct Case {
    const char* what;
    int told_after;     // the engine's steps done before it tells
    int moved_at_look;  // the body moved at this look of the program's, else in its turn
    bool whole;         // the engine reports the body whole (else it failed, as one cut short does)
    std::function<void(const std::string& destination)> meanwhile;  // before the end is told
    std::map<std::string, std::string> left;                        // after a later start
    bool kept_in_record;
  };
  const auto nothing = [](const std::string&) {};
  const auto theirs = [](const std::string& destination) { put_another_file(destination, "theirs"); };
  const std::map<std::string, std::string> saved{{"a.bin", "body"}};
  const Case cases[] = {
      {"told with its files made", 2, 0, true, nothing, saved, false},
      {"told with the body moved", 3, 0, true, nothing, saved, false},
      {"the body moved between the program's looks", 2, 1, true, nothing, saved, false},
      {"the body moved after the program's looks", 2, 2, true, nothing, saved, false},
      {"told before the partial file was made", 1, 0, true, nothing, saved, false},
      {"someone's file over the moved body", 2, 0, true, theirs, {{"a.bin.XXXXXX.part", "theirs"}}, false},
      {"failed", 2, 0, false, nothing, {}, false},
      {"failed, told before the partial file was made", 1, 0, false, nothing, {{"a.bin.XXXXXX.part", "body"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::remove_all(records_);
    fs::create_directories(folder_);
    ended_run([&] {
      olto::keep_download_record(records_);
      auto download = olto::reserve_engine_download(in_folder("a.bin"));
      if (!download) _exit(3);
      const std::string destination = download->destination;
      const std::string partial = destination + ".wkdownload";
      bool moved = false;
      engine_moves = [&] { moved = ::rename(partial.c_str(), destination.c_str()) == 0; };
      const std::function<void()> steps[] = {[&] { std::ofstream(destination).flush(); },
                                             [&] { std::ofstream(partial) << "body"; }, engine_moves};
      for (int step = 0; step < c.told_after; ++step) steps[step]();
      move_at_look = c.moved_at_look;
      olto::set_download_step_hook(move_at_mark);
      olto::engine_download_created(destination);
      if (c.moved_at_look && !moved) _exit(4);  // the program never looked at the engine's files
      for (int step = c.told_after; step < 3; ++step) {
        if (step < 2 || !moved) steps[step]();
      }
      c.meanwhile(destination);
      if (!c.whole || !olto::complete_engine_download(destination)) olto::discard_engine_download(destination);
    });
    removed();
    EXPECT_EQ(contents(folder_), c.left);
    EXPECT_EQ(records().size(), c.kept_in_record ? 1u : 0u);
  }
}

// A start that cannot remove what it found keeps it in a record of its own, whole before
// the one it took over goes: a kill at any step of that loses nothing for the start after.
TEST_F(AbandonedDownloads, AKilledCleanUpLosesNothingForTheNextStart) {
  for (const char* step : {"record made", "record written", "record removed"}) {
    fs::remove_all(folder_);
    fs::remove_all(records_);
    fs::create_directories(folder_);
    let_the_unprivileged_in();
    killed_run([&] { left("native.bin", "part"); }, true);
    ASSERT_EQ(g_chmod(folder_.c_str(), 0500), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      become_unprivileged();
      kill_at = 1;
      kill_name = step;
      olto::set_download_step_hook(kill_at_mark);
      removed();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << " never reached";
    ASSERT_EQ(g_chmod(folder_.c_str(), 0700), 0);
    EXPECT_EQ(removed(), std::vector<std::string>{in_folder("native.bin")}) << step;
    EXPECT_TRUE(listing(folder_).empty()) << step;
    EXPECT_TRUE(records().empty()) << step;
  }
}

// A last line that a kill cut short is left out: what it was to record had not been done
// yet. The lines before it count.
TEST_F(AbandonedDownloads, ALastLineCutShortByAKillIsLeftOut) {
  killed_run([&] { left("killed.bin", "part"); });
  ASSERT_EQ(records().size(), 1u);
  std::ofstream(records().front(), std::ios::app) << "{\"device\":12";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(removed(), std::vector<std::string>{in_folder("killed.bin")});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(listing(folder_).empty());
  EXPECT_TRUE(records().empty());
}

}  // namespace
