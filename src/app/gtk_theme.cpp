/*
 * Checks whether a GTK 3 theme name can be loaded, and when the configured name is a dark variant
 * that cannot be, switches GTK's settings to the base theme with the dark preference. A name
 * counts as present when libgtk's built-in resources hold its stylesheet or any search folder
 * holds it as a GTK 3 theme. repair_dark_theme_suffix reads the current name, tests it with
 * gtk_theme_exists, then tests the stripped base the same way.
 */
#include "app/gtk_theme.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <vector>

namespace olto {
namespace {

std::vector<std::filesystem::path> theme_search_dirs() {
  std::vector<std::filesystem::path> dirs;
  dirs.emplace_back(std::filesystem::path(g_get_user_data_dir()) / "themes");
  dirs.emplace_back(std::filesystem::path(g_get_home_dir()) / ".themes");
  // GLib returns a null-terminated array of strings, so the loop stops at the first null entry.
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
    dirs.emplace_back(std::filesystem::path(*dir) / "themes");
  }
  dirs.emplace_back("/usr/share/themes");
  return dirs;
}

bool is_builtin_theme(const std::string& name) {
  std::string path = "/org/gtk/libgtk/theme/" + name + "/gtk.css";
  GError* error = nullptr;
  gboolean found = g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr,
                                        nullptr, &error);
  // The error is cleared unread: only whether the resource exists matters, and a missing one is
  // the usual case.
  g_clear_error(&error);
  return found;
}

// A folder "gtk-3.<anything>" holding a regular file gtk.css.
bool has_gtk3_stylesheet(const std::filesystem::path& theme_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(theme_dir, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    // Entry names are converted to UTF-8 for display before the prefix test, so a name in another
    // filesystem encoding still compares as text.
    gchar* utf8 = g_filename_display_name(it->path().filename().c_str());
    bool gtk3 = g_str_has_prefix(utf8, "gtk-3.");
    g_free(utf8);
    if (gtk3 && std::filesystem::is_regular_file(it->path() / "gtk.css", ec)) return true;
  }
  return false;
}

bool strip_dark_suffix(const std::string& name, std::string& base) {
  for (const char* suffix : {"-dark", "-Dark"}) {
    if (g_str_has_suffix(name.c_str(), suffix)) {
      // Both suffixes are five bytes long, so "Adwaita-dark" gives "Adwaita".
      base = name.substr(0, name.size() - 5);
      return true;
    }
  }
  return false;
}

}  // namespace

bool gtk_theme_exists(const std::string& name) {
  if (is_builtin_theme(name)) return true;
  for (const auto& dir : theme_search_dirs()) {
    if (has_gtk3_stylesheet(dir / name)) return true;
  }
  return false;
}

void repair_dark_theme_suffix() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &raw_name, nullptr);
  if (!raw_name) return;
  std::string name(raw_name);
  g_free(raw_name);

  std::string base;
  if (gtk_theme_exists(name) || !strip_dark_suffix(name, base)) return;
  // A name that is only "-dark" leaves an empty base, which is not looked up.
  if (base.empty() || !gtk_theme_exists(base)) return;
  g_object_set(settings, "gtk-theme-name", base.c_str(), nullptr);
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace olto
