// Showing a file in the file manager: the file manager's ShowItems first, then the desktop
// portal, then the default folder handler; each way checked against a stand-in on the
// private session bus or a stand-in desktop entry.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/desktop_bus.h"
#include "shell/opener.h"
#include "support/dbus_mock.h"
#include "support/main_loop_wait.h"
#include "support/temp_folder.h"

namespace olto::shell {
namespace {

using test::DbusMock;

// These are the names and paths of the FileManager1 service and of the desktop portal's OpenURI
// interface. The tests claim them with mocks to steer which way of revealing is taken.
constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kOpenUri[] = "org.freedesktop.portal.OpenURI";

// Reads a whole file. A missing file gives "", which the polling in the last test relies on.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reveals and waits for the outcome.
Status reveal_and_wait(GDBusConnection* bus, const std::string& path) {
  // A missing answer is turned into an error so every test deals with a Status only.
  auto answer = test::answer_of<Status>([&](auto done) { reveal_in_file_manager(bus, path, std::move(done)); });
  if (!answer) return make_error("no answer");
  return std::move(*answer);
}

std::string print(GVariant* value) {
  gchar* printed = g_variant_print(value, FALSE);
  std::string text = printed;
  g_free(printed);
  return text;
}

// Each test gets a fresh temporary folder holding a small file, plus a connection to the private
// session bus.
class Opener : public testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_ + "/my report.pdf";
    // The temporary stream writes and closes at the end of this statement, so the file exists
    // before any reveal.
    std::ofstream(file_) << "%PDF-1.4";
    auto bus = session_bus();
    ASSERT_TRUE(bus.ok()) << bus.error();
    bus_ = std::move(bus).value();
  }
  std::string uri_of(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
  }

  // Declaration order matters here: temp_ comes before folder_, so folder_ is initialised from a
  // folder that already exists.
  test::TempFolder temp_{"olto opener "};  // a space, to see URI escaping
  std::string folder_ = temp_.path();
  std::string file_;
  ConnectionPtr bus_;
};

TEST_F(Opener, TheFileManagerIsAskedToShowTheFile) {
  auto file_manager = DbusMock::service(kFileManager, kFileManagerPath, kFileManager);
  ASSERT_TRUE(file_manager);
  file_manager->add_method(kFileManager, "ShowItems", "ass", "", "");

  ASSERT_TRUE(reveal_and_wait(bus_.get(), file_).ok());
  auto calls = file_manager->calls("ShowItems");
  ASSERT_EQ(calls.size(), 1u);
  // ShowItems gets a one-element URI array and an empty startup id.
  EXPECT_EQ(print(calls[0].get()), "[<['" + uri_of(file_) + "']>, <''>]");
  EXPECT_NE(uri_of(file_).find("my%20report.pdf"), std::string::npos);
}

TEST_F(Opener, AMissingFileIsAnErrorAndNothingIsAsked) {
  auto file_manager = DbusMock::service(kFileManager, kFileManagerPath, kFileManager);
  ASSERT_TRUE(file_manager);
  file_manager->add_method(kFileManager, "ShowItems", "ass", "", "");
  // The two paths are a missing file in an existing folder and the empty path. The error repeats
  // the path verbatim, so for "" it ends in "File not found: ".
  for (const std::string& path : {folder_ + "/gone.pdf", std::string()}) {
    const Status revealed = reveal_and_wait(bus_.get(), path);
    ASSERT_FALSE(revealed.ok());
    EXPECT_EQ(revealed.error(), "File not found: " + path);
  }
  // The existence check comes before any bus call, so the file manager is never asked.
  EXPECT_TRUE(file_manager->calls("ShowItems").empty());
}

TEST_F(Opener, WithoutAFileManagerThePortalOpensTheFolderOfTheFile) {
  // The portal gets the file as a descriptor; the stand-in writes down what it names.
  const std::string record = folder_ + "/portal-saw";
  auto portal = DbusMock::service(kPortal, kPortalPath, kOpenUri);
  ASSERT_TRUE(portal);
  // The portal method takes a parent window, a file handle and options. The script resolves the
  // handle through /proc/self/fd, records the path it names and returns a request object path.
  portal->add_method(kOpenUri, "OpenDirectory", "sha{sv}", "o",
                     "import os\n"
                     "fd = args[1].take()\n"
                     "open('" + record + "', 'w').write(os.readlink('/proc/self/fd/%d' % fd))\n"
                     "os.close(fd)\n"
                     "ret = dbus.ObjectPath('/org/freedesktop/portal/desktop/request/1/olto')\n");

  ASSERT_TRUE(reveal_and_wait(bus_.get(), file_).ok());
  // The handle names the file itself, not its folder.
  EXPECT_EQ(read_file(record), file_);
}

TEST_F(Opener, AFileWithoutAFolderFailsEveryWayAndSaysSo) {
  // "/" has no folder above it, so every way fails, and the combined error must carry the path
  // plus one labelled part for each way tried.
  const Status revealed = reveal_and_wait(bus_.get(), "/");
  ASSERT_FALSE(revealed.ok());
  for (const char* part : {"Could not show /", "file manager: ", "portal: ", "folder: "}) {
    EXPECT_NE(revealed.error().find(part), std::string::npos) << revealed.error();
  }
}

// Last: it installs a default folder handler in the private XDG folders of this run.
TEST_F(Opener, WithoutBusServicesTheDefaultFolderHandlerOpensTheFolder) {
  const std::string record = folder_ + "/handler-saw";
  const std::string script = folder_ + "/open-folder.sh";
  // The handler script writes its first argument, unquoted, into the record file.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\n";
  // The script needs the executable bit for the desktop entry's Exec line to run it.
  ASSERT_EQ(g_chmod(script.c_str(), 0755), 0);
  const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
  ASSERT_EQ(g_mkdir_with_parents(applications.c_str(), 0700), 0);
  // The entry claims inode/directory, and mimeapps.list makes it the default, so GIO's default
  // handler for folders becomes the script.
  std::ofstream(applications + "/olto-test-folders.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folders\nNoDisplay=true\n"
      << "MimeType=inode/directory;\nExec=\"" << script << "\" %u\n";
  std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
      << "[Default Applications]\ninode/directory=olto-test-folders.desktop\n";

  // The reveal runs twice: once on a bus with no file manager or portal, and once with no bus at
  // all. Both runs must fall back to the handler.
  for (GDBusConnection* bus : {bus_.get(), static_cast<GDBusConnection*>(nullptr)}) {
    SCOPED_TRACE(bus ? "bus without file manager or portal" : "no bus");
    // The old record is removed so the wait below sees only this round's write.
    g_unlink(record.c_str());
    const Status revealed = reveal_and_wait(bus, file_);
    ASSERT_TRUE(revealed.ok()) << revealed.error();
    // The handler runs as a separate process, so the test polls until the record has content.
    ASSERT_TRUE(test::run_until([&] { return !read_file(record).empty(); }));
    EXPECT_EQ(read_file(record), folder_);  // GIO hands a local folder over as its path
  }
}

}  // namespace
}  // namespace olto::shell
