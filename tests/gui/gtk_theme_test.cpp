// Runs under the private desktop wrapper: HOME and XDG_DATA_HOME are temporary folders.
#include "app/gtk_theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Lays out root/name/version_dir/gtk.css; with css_is_dir set, gtk.css is made a folder, so the
// theme folder exists but holds no stylesheet file.
void install_theme(const fs::path& root, const std::string& name, const std::string& version_dir,
                   bool css_is_dir = false) {
  fs::path dir = root / name / version_dir;
  fs::create_directories(dir);
  if (css_is_dir) {
    fs::create_directories(dir / "gtk.css");
  } else {
    std::ofstream(dir / "gtk.css") << "/* test theme */\n";
  }
}

std::string theme_name() {
  gchar* name = nullptr;
  // g_object_get hands back its own copy of the string, which is freed below; an unset name
  // becomes "".
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

class GtkTheme : public ::testing::Test {
 protected:
  // Installs the themes once for the whole suite. Foo sits under the user data folder, the rest
  // under ~/.themes. Baz-dark and Baz both exist, so a configured Baz-dark already names a real
  // theme.
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    const fs::path home = g_get_home_dir();
    const fs::path user_themes = fs::path(g_get_user_data_dir()) / "themes";
    install_theme(user_themes, "Foo", "gtk-3.0");
    install_theme(home / ".themes", "Bar", "gtk-3.24");
    install_theme(home / ".themes", "OnlyGtk2", "gtk-2.0");
    install_theme(home / ".themes", "CssIsDir", "gtk-3.0", /*css_is_dir=*/true);
    install_theme(home / ".themes", "Baz-dark", "gtk-3.24");
    install_theme(home / ".themes", "Baz", "gtk-3.0");
  }

  // Clears the dark preference so an earlier repair cannot leave it true for the next check.
  void SetUp() override {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }

  // The name must be set before the repair runs, since the repair reads it from the default
  // settings.
  void repair_from(const char* name) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr);
    olto::repair_dark_theme_suffix();
  }
};

TEST_F(GtkTheme, FindsBuiltInAndInstalledGtk3Themes) {
  EXPECT_TRUE(olto::gtk_theme_exists("Adwaita"));  // built into GTK as a resource
  EXPECT_TRUE(olto::gtk_theme_exists("Foo"));
  EXPECT_TRUE(olto::gtk_theme_exists("Bar"));
  // OnlyGtk2 has only a gtk-2.0 folder and CssIsDir has no gtk.css file, so neither counts as a
  // GTK 3 theme.
  EXPECT_FALSE(olto::gtk_theme_exists("OnlyGtk2"));
  EXPECT_FALSE(olto::gtk_theme_exists("CssIsDir"));
  EXPECT_FALSE(olto::gtk_theme_exists("Missing"));
}

TEST_F(GtkTheme, RepairsAMissingDarkVariant) {
  const struct {
    const char* configured;
    const char* expected_name;
    bool expected_dark;
  } cases[] = {
      {"Adwaita-dark", "Adwaita", true},
      {"Foo-Dark", "Foo", true},
      {"Baz-dark", "Baz-dark", false},          // exists itself: untouched
      {"OnlyGtk2-dark", "OnlyGtk2-dark", false},  // base is no GTK 3 theme
      {"-dark", "-dark", false},                // empty base
      {"Foo-DARK", "Foo-DARK", false},          // only -dark and -Dark count
  };
  for (const auto& c : cases) {
    // All cases share one test, so SetUp is called by hand to reset the dark preference before
    // each one.
    SetUp();
    repair_from(c.configured);
    EXPECT_EQ(theme_name(), c.expected_name) << c.configured;
    EXPECT_EQ(prefers_dark(), c.expected_dark) << c.configured;
  }
}

}  // namespace
