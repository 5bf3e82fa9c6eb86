// The user's directories follow XDG_* and HOME as they are at each call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/paths.h"

namespace {

using namespace olto::shell;

// Sets (or unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // Saves the current value, if there is one, before replacing or removing it, so the destructor
  // can restore the exact earlier state, including being unset.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // Restores the saved value, or unsets the variable when there was none before.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// One environment setup and the directories expected from it; std::nullopt means the variable is
// unset, which is not the same as an empty string.
struct DirCase {
  const char* what;
  std::optional<std::string> home, xdg_config, xdg_data;
  std::string config, data;  // expected; "" = "unknown path"
};

TEST(Paths, ConfigAndDataDirectoriesFollowXdgThenHome) {
  // The rows trace the rule: an absolute XDG value wins, while an unset, empty or relative one
  // falls back to HOME plus .config or .local/share. With no usable source, the lookup fails.
  const DirCase cases[] = {
      {"XDG set", "/h", "/x/config", "/x/data", "/x/config", "/x/data"},
      {"XDG unset", "/h", std::nullopt, std::nullopt, "/h/.config", "/h/.local/share"},
      {"XDG empty", "/h", "", "", "/h/.config", "/h/.local/share"},
      {"XDG relative is ignored", "/h", "rel/config", "rel/data", "/h/.config", "/h/.local/share"},
      {"XDG set without HOME", std::nullopt, "/x/config", "/x/data", "/x/config", "/x/data"},
      {"neither", std::nullopt, std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All three are declared in the loop body, so they are restored at the end of each iteration,
    // before the next case sets its own values.
    ScopedEnv home("HOME", c.home), config("XDG_CONFIG_HOME", c.xdg_config), data("XDG_DATA_HOME", c.xdg_data);
    auto config_dir = path_config_dir();
    auto data_dir = path_data_dir();
    if (c.config.empty()) {
      ASSERT_FALSE(config_dir.ok());
      EXPECT_EQ(config_dir.error(), "unknown path");
      // The exact error text is pinned only for the config directory; the data directory is
      // checked for failure alone.
      ASSERT_FALSE(data_dir.ok());
    } else {
      ASSERT_TRUE(config_dir.ok());
      EXPECT_EQ(config_dir->string(), c.config);
      ASSERT_TRUE(data_dir.ok());
      EXPECT_EQ(data_dir->string(), c.data);
    }
  }
}

TEST(Paths, ApplicationDirectoriesJoinTheIdentifier) {
  // Config falls back to HOME while data uses XDG_DATA_HOME, so each joined path shows which
  // source was used.
  ScopedEnv home("HOME", "/h"), config("XDG_CONFIG_HOME", std::nullopt), data("XDG_DATA_HOME", "/d");
  EXPECT_EQ(path_app_data_dir("com.olto.af31122")->string(), "/d/com.olto.af31122");
  EXPECT_EQ(path_app_config_dir("com.olto.af31122")->string(), "/h/.config/com.olto.af31122");
}

TEST(Paths, HomeIsReadAtEveryCall) {
  {
    // Two separate scopes with different HOME values; getting each one back shows the value is not
    // kept from the first call.
    ScopedEnv home("HOME", "/first");
    EXPECT_EQ(path_home_dir()->string(), "/first");
  }
  {
    ScopedEnv home("HOME", "/second");
    EXPECT_EQ(path_home_dir()->string(), "/second");
  }
  ScopedEnv home("HOME", std::nullopt);
  ASSERT_FALSE(path_home_dir().ok());
  EXPECT_EQ(path_home_dir().error(), "unknown path");
}

}  // namespace

TEST(Paths, InstalledFilesLieBesideTheExecutablesPrefix) {
  // Pure path arithmetic on the executable path: /usr/bin/olto-corvanta goes up past bin to /usr
  // and then into share/olto-corvanta; extensions go into lib/olto-corvanta/web-extensions.
  EXPECT_EQ(resource_dir_of("/usr/bin/olto-corvanta").string(), "/usr/share/olto-corvanta");
  EXPECT_EQ(resource_dir_of("/tmp/root/opt/x/bin/olto-corvanta").string(), "/tmp/root/opt/x/share/olto-corvanta");
  EXPECT_EQ(web_extensions_dir_of("/usr/bin/olto-corvanta").string(), "/usr/lib/olto-corvanta/web-extensions");
  // The build tree keeps the same layout: the engine extension of this build is found beside
  // this test as beside the program.
  auto extensions = path_web_extensions_dir();
  ASSERT_TRUE(extensions.ok()) << extensions.error();
  // This depends on the built engine extension library sitting in the derived folder, so it fails
  // when that library is absent.
  EXPECT_TRUE(std::filesystem::exists(*extensions / "libolto-frame-windows.so")) << extensions->string();
  // The running test executable lies in the build folder: the folder is derived all the same.
  auto running = path_resource_dir();
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_EQ(running->filename().string(), "olto-corvanta");
  EXPECT_TRUE(running->is_absolute());
}
