/*
 * Checks where downloads are saved and under which file name. resolve_download_dir turns a
 * configured folder, "~" forms, or an empty setting into an absolute folder and creates it;
 * DownloadDirSources supplies the desktop's download folder and the home folder as callbacks, so
 * each test can inject results or errors. sanitize_download_name reduces a name from a page or
 * server to one safe file name that fits the file system. free_download_path and
 * create_download_file number a name until it is free, and create_download_file and
 * create_named_file report each step of making the file to an optional callback.
 */
#include "util/download_names.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using olto::DownloadDirSources;
using olto::Result;

namespace {

// Reads the whole file as text, used to prove that an existing file kept its content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own temporary folder with an empty "home" inside it, so every folder the code
// creates stays under that temporary root.
class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = root_ / "home";
    fs::create_directory(home_);
  }

  // The first callback answers for the desktop's download folder and the second for home; the home
  // answer is always the fixture's folder.
  DownloadDirSources sources(Result<std::string> user_dir) {
    return {[user_dir] { return user_dir; }, [this] { return Result<std::string>(home_.string()); }};
  }
  // By default the desktop reports no download folder of its own, so only the setting and home
  // decide the result.
  DownloadDirSources sources() { return sources(olto::make_error("unknown path")); }

  // temp_ must stay declared before root_: members are initialised in declaration order, and root_
  // reads temp_'s path.
  olto::test::TempFolder temp_{"olto-download-names-"};
  fs::path root_ = temp_.path();
  fs::path home_;
};

TEST_F(DownloadFolder, ResolvesEachFormAndCreatesIt) {
  struct Case {
    std::string setting;
    std::string expected;
  };
  const Case cases[] = {
      {"~", home_.string()},
      {"~/", home_.string()},
      {"~/Downloads/app", (home_ / "Downloads/app").string()},
      // Not normalised: the configuration says where, and may mean it.
      {"~/../outside", home_.string() + "/../outside"},
      {(root_ / "abs/deep/dl").string(), (root_ / "abs/deep/dl").string()},
  };
  // Each setting is resolved twice, once to create the folder and once to show that a folder which
  // already exists is not an error.
  for (const auto& c : cases) {
    auto dir = olto::resolve_download_dir(c.setting, sources());
    ASSERT_TRUE(dir.ok()) << c.setting << ": " << dir.error();
    EXPECT_EQ(*dir, c.expected) << c.setting;
    EXPECT_TRUE(fs::is_directory(*dir)) << c.setting;
    // An existing folder is fine on every later call.
    auto again = olto::resolve_download_dir(c.setting, sources());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, c.expected);
  }
}

// With no download folder of the desktop's own (the setting missing, or naming a relative
// path, which the path service reports as unknown), downloads go to ~/Downloads.
TEST_F(DownloadFolder, EmptySettingIsTheUsersDownloadDirectoryElseDownloadsAtHome) {
  // The error case shows that when both sources fail, home's error text is returned as it is, and
  // the fallback folder is not made.
  struct Case {
    Result<std::string> user_dir;
    Result<std::string> home;
    Result<std::string> expected;
  };
  const std::string xdg = (root_ / "xdg-downloads").string();
  const Case cases[] = {
      {xdg, home_.string(), xdg},
      {olto::make_error("unknown path"), home_.string(), (home_ / "Downloads").string()},
      {olto::make_error("unknown path"), olto::make_error("unknown path"), olto::make_error("unknown path")},
  };
  for (const auto& c : cases) {
    // Removed before each case so that "made when missing" is checked afresh and the failing case
    // can prove nothing was created.
    fs::remove_all(home_ / "Downloads");
    // The lambdas capture the case by reference, which holds because sources is used only within
    // this iteration.
    DownloadDirSources sources{[&] { return c.user_dir; }, [&] { return c.home; }};
    auto dir = olto::resolve_download_dir(std::string(), sources);
    ASSERT_EQ(dir.ok(), c.expected.ok()) << (dir.ok() ? *dir : dir.error());
    if (!dir.ok()) {
      EXPECT_EQ(dir.error(), c.expected.error());
      EXPECT_FALSE(fs::exists(home_ / "Downloads"));
      continue;
    }
    EXPECT_EQ(*dir, *c.expected);
    EXPECT_TRUE(fs::is_directory(*dir)) << *dir;  // made when missing
  }
}

// "~//x" gets its own message because the part after "~/" is itself absolute; a NUL inside an
// otherwise absolute path is refused like a relative one.
TEST_F(DownloadFolder, RefusesWhatIsNeitherAbsoluteNorUnderHome) {
  const std::pair<std::string, std::string> cases[] = {
      {"~//x", "Download directory after ~/ must be relative to the home directory"},
      {"~user/x", "Download directory must be an absolute path or ~/path"},
      {"relative/dir", "Download directory must be an absolute path or ~/path"},
      {std::string("/tmp/a\0b", 8), "Download directory must be an absolute path or ~/path"},
  };
  for (const auto& [setting, message] : cases) {
    auto dir = olto::resolve_download_dir(setting, sources());
    ASSERT_FALSE(dir.ok()) << setting;
    EXPECT_EQ(dir.error(), message) << setting;
  }
  // A missing setting is an error of its own, unlike an empty string, which selects the fallback
  // folders.
  auto missing = olto::resolve_download_dir(std::nullopt, sources());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Missing app download configuration");
}

// For a "~" setting only the home source matters: its error "unknown path" is returned, and the
// other source's "x" never shows.
TEST_F(DownloadFolder, HomeServiceErrorIsPassedOn) {
  DownloadDirSources no_home{[] { return Result<std::string>(olto::make_error("x")); },
                             [] { return Result<std::string>(olto::make_error("unknown path")); }};
  auto dir = olto::resolve_download_dir("~/Downloads", no_home);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "unknown path");
}

// A plain file where a folder is needed makes creation fail, and the message joins the wanted path
// with the system's error text and number.
TEST_F(DownloadFolder, UncreatableFolderGivesTheSystemsText) {
  std::ofstream(root_ / "plain-file") << "x";
  fs::path wanted = root_ / "plain-file" / "dl";
  auto dir = olto::resolve_download_dir(wanted.string(), sources());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(),
            "Cannot create download directory " + wanted.string() + ": Not a directory (os error 20)");
}

// Names are trimmed, split at both "/" and "\", and only the last piece with content survives; "."
// and ".." alone, or nothing at all, become "download".
TEST(DownloadName, KeepsTheLastMeaningfulPieceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"  notes.txt \t", "notes.txt"},
      {"folder/sub/report.pdf", "report.pdf"},
      {"C:\\Users\\x\\file.txt", "file.txt"},
      {"a/b/", "b"},
      {"a/b/ \u3000 ", "b"},  // ideographic space is white space too
      {"my file (1).tar.gz", "my file (1).tar.gz"},
      {"colon:star*", "colon:star*"},
      {"", "download"},
      {"   ", "download"},
      {"/", "download"},
      {".", "download"},
      {"..", "download"},
      {"a/..", "download"},  // the last meaningful piece wins, even ".."
      {"../../etc/passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\x.exe", "x.exe"},
  };
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(olto::sanitize_download_name(requested), expected) << requested;
  }
}

// A name from a page or a server never hides itself: ".bash_profile" saved into a download
// folder that is the home folder would run at every login.
TEST(DownloadName, LosesDotsAtEitherEnd) {
  // Dots at both ends are stripped together with the white space around them, so " . .profile . "
  // loses everything outside "profile"; a piece made only of dots and spaces falls back to
  // "download".
  const std::pair<std::string, std::string> cases[] = {
      {".bash_profile", "bash_profile"},
      {"..bashrc", "bashrc"},
      {"report.pdf.", "report.pdf"},
      {"report.pdf...", "report.pdf"},
      {" . .profile . ", "profile"},  // the spaces around the dots go with them
      {".\u00a0.hidden", "hidden"},
      {"a/.ssh", "ssh"},
      {"a.b.c", "a.b.c"},  // dots inside stay
      {"my . file", "my . file"},
      {".x.", "x"},
      {"...", "download"},
      {". . .", "download"},
      {"a/...", "download"},  // nothing left of the last meaningful piece
      {"._\u202e.txt", "__.txt"},  // the control inside is replaced, not trimmed
  };
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(olto::sanitize_download_name(requested), expected) << requested;
  }
}

// Each control or direction character becomes one "_", even when it takes two or three bytes in
// UTF-8, as "\xc2\x9b" does. "a\0/.." shows the NUL is replaced without hiding the "/" after it,
// so ".." is still the last piece.
TEST(DownloadName, ControlCharactersCannotReachTheFileSystem) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("evil\0.txt", 9), "evil_.txt"},
      {std::string("a\0/..", 5), "download"},
      {"line\nbreak.txt", "line_break.txt"},
      {"esc\x1b[31mred.txt", "esc_[31mred.txt"},
      {"del\x7f.txt", "del_.txt"},
      {"c1\xc2\x9b.txt", "c1_.txt"},
      {"inv\u202egnp.exe", "inv_gnp.exe"},  // a right-to-left override would show "invexe.png"
      {"\u200e\u200fa\u202a\u202b\u202c\u202db\u2066\u2067\u2068\u2069.txt", "__a____b____.txt"},
      {"\u2065\u2029\u200d.txt", "\u2065\u2029\u200d.txt"},  // their neighbours stay
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},  // other non-ASCII letters stay
      {"\x01", "_"},
  };
  for (const auto& [requested, expected] : cases) {
    std::string name = olto::sanitize_download_name(requested);
    EXPECT_EQ(name, expected);
    // Whatever the input, the result may never contain a separator or a NUL byte.
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
  }
}

// A long name keeps its extension and loses the end of its stem, cut between characters, so
// that the name, a "-N" and the longest suffix of the files beside it fit the file system.
TEST(DownloadName, LongNamesAreShortenedToFitWithTheirFiles) {
  // Repeats a piece count times, to build names of exact byte lengths.
  auto times = [](const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string e_acute = "\u00e9", euro = "\u20ac";
  struct Case {
    std::string requested;
    std::size_t name_max;
    std::string expected;
  };
  // The suffix checked below is 35 bytes, so with 255 a name keeps at most 220: 216 letters plus
  // ".pdf", 110 two-byte letters, or 73 euro signs (219 bytes, since 74 would need 222). With 143,
  // 108 bytes remain: 104 plus ".pdf". When the extension alone is too long, it is cut too: "x."
  // plus 109 two-byte letters is 220.
  const Case cases[] = {
      {times("a", 216) + ".pdf", 255, times("a", 216) + ".pdf"},  // fits as it is
      {times("a", 217) + ".pdf", 255, times("a", 216) + ".pdf"},
      {times("a", 250) + ".pdf", 255, times("a", 216) + ".pdf"},
      {times("a", 255), 255, times("a", 220)},
      {times(e_acute, 127), 255, times(e_acute, 110)},  // 254 bytes of two-byte letters
      {times(euro, 84) + "ab", 255, times(euro, 73)},  // three-byte ones: never half a character
      {times(euro, 80) + ".txt", 255, times(euro, 72) + ".txt"},
      {"x." + times(e_acute, 120), 255, "x." + times(e_acute, 109)},  // no room for a stem beside it
      {times("x", 218) + ".." + times("y", 219), 255, times("x", 218)},  // never ending in a dot
      {times("a", 150) + ".pdf", 143, times("a", 104) + ".pdf"},  // a file system with shorter names
  };
  for (const auto& c : cases) {
    std::string name = olto::sanitize_download_name(c.requested, c.name_max);
    EXPECT_EQ(name, c.expected) << c.requested.size() << " bytes, at most " << c.name_max;
    // The name must leave room for the longest suffix that numbering and partial files can add,
    // which is this string's length.
    EXPECT_LE(name.size() + std::string("-4294967295.XXXXXX.part.wkdownload~").size(), c.name_max);
  }
}

// take creates a file in the folder with the given content; free_name keeps only the file name of
// the path free_download_path returns.
class FreeName : public ::testing::Test {
 protected:
  void take(const std::string& name, const std::string& text = "old") { std::ofstream(dir_ / name) << text; }
  std::string free_name(const std::string& name) {
    return fs::path(olto::free_download_path((dir_ / name).string())).filename().string();
  }
  olto::test::TempFolder temp_{"olto-free-name-"};
  fs::path dir_ = temp_.path();
};

TEST_F(FreeName, NumbersTakenNames) {
  struct Case {
    std::string given;
    std::vector<std::string> taken;
    std::string expected;
  };
  // The number goes before the last extension. A stem already ending in "-N" has N raised instead,
  // so "a-007" and "a-+7" both become "a-8". A suffix above 4294967295 is kept as part of the
  // stem, and one already at 4294967295 cannot grow, so the taken name comes back. Names ending
  // ".wkdownload" or ".wkdownload~" block their name too.
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report-1.pdf"},
      {"report.pdf", {"report.pdf", "report-1.pdf"}, "report-2.pdf"},
      {"report.pdf", {"report.pdf", "report-2.pdf"}, "report-1.pdf"},  // a gap is filled first
      {"a-2023.pdf", {"a-2023.pdf"}, "a-2024.pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-1.gz"},
      {"README", {"README"}, "README-1"},
      {".bashrc", {".bashrc"}, ".bashrc-1"},
      {"x-y.txt", {"x-y.txt"}, "x-y-1.txt"},
      {"a-.txt", {"a-.txt"}, "a--1.txt"},
      {"a-007.txt", {"a-007.txt"}, "a-8.txt"},
      {"a-+7.txt", {"a-+7.txt"}, "a-8.txt"},
      {"foo.", {"foo."}, "foo-1."},
      {"..x", {"..x"}, ".-1.x"},
      {"a-4294967294.txt", {"a-4294967294.txt"}, "a-4294967295.txt"},
      {"a-4294967296.txt", {"a-4294967296.txt"}, "a-4294967296-1.txt"},
      {"a-4294967295.txt", {"a-4294967295.txt"}, "a-4294967295.txt"},  // gives up: still taken
      // Another download's partial file, or the engine's backup of one, takes the name too.
      {"photo.jpg", {"photo.jpg.wkdownload"}, "photo-1.jpg"},
      {"photo.jpg", {"photo.jpg.wkdownload~"}, "photo-1.jpg"},
      {"photo.jpg", {"photo.jpg.wkdownload", "photo-1.jpg.wkdownload~"}, "photo-2.jpg"},
      {"photo.jpg", {"photo.jpg~", "photo.jpg.part"}, "photo.jpg"},  // other names beside it do not
  };
  for (const auto& c : cases) {
    // The folder is emptied for every case so that files taken by one case do not shift the
    // numbers of the next.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const auto& name : c.taken) take(name);
    EXPECT_EQ(free_name(c.given), c.expected) << c.given;
  }
}

// Whether a name is taken does not depend on the link's target, so a link pointing nowhere still
// blocks its name.
TEST_F(FreeName, DanglingSymbolicLinkCountsAsTaken) {
  fs::create_symlink(dir_ / "elsewhere" / "target.pdf", dir_ / "report.pdf");
  EXPECT_EQ(free_name("report.pdf"), "report-1.pdf");
}

// The existing file keeps its content and the new one starts empty under the next number.
TEST_F(FreeName, CreationNeverTouchesAnExistingFile) {
  take("report.pdf", "keep me");
  auto file = olto::create_download_file((dir_ / "report.pdf").string());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->path, (dir_ / "report-1.pdf").string());
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "keep me");
  EXPECT_EQ(fs::file_size(file->path), 0u);
}

// Creating through the dangling link would have made planted.txt outside the folder; its absence
// shows the link was treated as taken, not followed.
TEST_F(FreeName, CreationDoesNotFollowALinkOutOfTheFolder) {
  fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  fs::create_symlink(outside / "planted.txt", dir_ / "report.pdf");  // dangling
  auto file = olto::create_download_file((dir_ / "report.pdf").string());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->path, (dir_ / "report-1.pdf").string());
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

// The counter is already at its last value, so no other name can be tried; the call fails with a
// fixed message and the existing file is left alone.
TEST_F(FreeName, CreationGivesUpAfterAHundredClashes) {
  take("a-4294967295.txt", "keep me");
  auto file = olto::create_download_file((dir_ / "a-4294967295.txt").string());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "no free download filename");
  EXPECT_EQ(read_file(dir_ / "a-4294967295.txt"), "keep me");
}

// A missing parent folder is not retried under another name; the system's error text and number
// are returned.
TEST_F(FreeName, CreationReportsTheSystemsText) {
  auto file = olto::create_download_file((dir_ / "no-such-dir" / "x.txt").string());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "No such file or directory (os error 2)");
}

// Sixteen threads create the same name at once; each writes only its own slot of paths, so no lock
// is needed. Sixteen distinct, non-empty paths, none of them the existing file, show that no two
// callers were given the same file.
TEST_F(FreeName, SameNameCreatedAtOnceGivesSeparateFiles) {
  constexpr int kThreads = 16;
  take("report.pdf", "keep me");
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto file = olto::create_download_file((dir_ / "report.pdf").string());
      if (file.ok()) paths[static_cast<std::size_t>(i)] = file->path;
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(distinct.count(""), 0u);
  EXPECT_EQ(distinct.count((dir_ / "report.pdf").string()), 0u);
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "keep me");
}

// A file is made under a name of the program's own beside its name and only then moved to
// its name, the caller told of every step first. A name taken meanwhile (a file, a
// dangling link) is refused, the file made for it goes, and the next free one is tried.
TEST_F(FreeName, CreationTellsEveryStepBeforeItHappens) {
  // report-1.pdf is a dangling link and so taken, which makes report-2.pdf the first free name.
  take("report.pdf", "keep me");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "report-1.pdf");
  std::vector<std::string> told;
  ino_t made = 0;
  // Every step names the final path and a temporary one in the same folder, formed from the file
  // name, a dot and ".new", plus the file descriptor.
  auto record = [&](olto::MakingStep step, const std::string& path, const std::string& temp, int fd) {
    std::string name = fs::path(path).filename().string();
    EXPECT_EQ(fs::path(temp).parent_path(), dir_);
    EXPECT_TRUE(fs::path(temp).filename().string().starts_with(name + ".")) << temp;
    EXPECT_TRUE(temp.ends_with(".new")) << temp;
    // symlink_status sees a link without following it, so a dangling link at the temporary name
    // counts as there.
    bool there = fs::exists(fs::symlink_status(temp));
    switch (step) {
      case olto::MakingStep::making:
        told.push_back("making " + name + (there ? " (already there)" : ""));
        break;
      case olto::MakingStep::made: {
        // On made the descriptor is the new, empty file; its inode is kept to be compared with
        // what the final name points to.
        struct stat info {};
        EXPECT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, 0);
        made = info.st_ino;
        told.push_back("made " + name + (there ? "" : " (nothing there)"));
        // Taken between the look for a free name and the move: the next free one is tried.
        if (name == "report-2.pdf") take("report-2.pdf", "theirs");
        break;
      }
      case olto::MakingStep::refused:
        told.push_back("refused " + name + (there ? "" : " (nothing there)"));
        break;
      case olto::MakingStep::gone:
        told.push_back("gone " + name + (there ? " (still there)" : ""));
        break;
    }
  };
  auto file = olto::create_download_file((dir_ / "report.pdf").string(), record);
  ASSERT_TRUE(file.ok()) << file.error();
  // report-2.pdf is taken after its file was made, so the move is refused, the temporary file
  // goes, and report-3.pdf is tried from making onward.
  EXPECT_EQ(told, (std::vector<std::string>{"making report-2.pdf", "made report-2.pdf", "refused report-2.pdf",
                                            "gone report-2.pdf", "making report-3.pdf", "made report-3.pdf"}));
  EXPECT_EQ(file->path, (dir_ / "report-3.pdf").string());
  struct stat named {};
  ASSERT_EQ(::lstat(file->path.c_str(), &named), 0);
  // The same inode under the final name shows the file made at the temporary name was moved there,
  // not copied.
  EXPECT_EQ(named.st_ino, made);
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "keep me");
  EXPECT_EQ(read_file(dir_ / "report-2.pdf"), "theirs");
  EXPECT_EQ(fs::file_size(file->path), 0u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
  // Only the four named entries remain, so no temporary ".new" file is left behind.
  EXPECT_EQ(names, (std::set<std::string>{"report.pdf", "report-1.pdf", "report-2.pdf", "report-3.pdf"}));

  told.clear();
  // create_named_file does not renumber: on a taken name it reports EEXIST as a number, after the
  // same made, refused and gone steps.
  auto exact = olto::create_named_file((dir_ / "report.pdf").string(), record);
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error(), EEXIST);
  EXPECT_EQ(told, (std::vector<std::string>{"making report.pdf", "made report.pdf", "refused report.pdf",
                                            "gone report.pdf"}));
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "keep me");
}

}  // namespace
