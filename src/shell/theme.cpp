/*
 * Sets and reads GTK 3's dark-theme preference for a screen. The first call to apply_theme records
 * the preference the settings held, then writes either the requested theme or, when none is
 * requested, that recorded value back. current_theme reports dark if the preference is set or the
 * theme's name ends in "-dark". app_set_theme runs the change on the main thread and waits for it.
 */
#include "shell/theme.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/app.h"
#include "shell/tasks.h"

namespace olto::shell {
namespace detail {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The desktop's own preference, remembered before the shell first overrides it.
std::optional<gboolean>& desktop_preference() {
  // A single value for the whole process, not one per screen: the screen given to the first
  // apply_theme call decides it.
  static std::optional<gboolean> value;
  return value;
}

bool ends_with_dark(const std::string& name) {
  constexpr std::string_view suffix = "-dark";
  if (name.size() < suffix.size()) return false;
  auto tail = name.substr(name.size() - suffix.size());
  // Case-insensitive: "Adwaita-DARK" also counts as dark.
  for (auto& c : tail) c = static_cast<char>(g_ascii_tolower(c));
  return tail == suffix;
}

}  // namespace

void apply_theme(GdkScreen* screen, std::optional<Theme> theme) {
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  if (!settings) return;
  if (!desktop_preference()) {
    gboolean dark = FALSE;
    g_object_get(settings, kPreferDark, &dark, nullptr);
    desktop_preference() = dark;
  }
  // No theme restores the recorded desktop value, which is always set by this point.
  gboolean dark = theme ? (*theme == Theme::Dark) : *desktop_preference();
  g_object_set(settings, kPreferDark, dark, nullptr);
}

Theme current_theme(GdkScreen* screen) {
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  if (!settings) return Theme::Light;
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, kPreferDark, &dark, "gtk-theme-name", &name, nullptr);
  // A theme whose name ends in "-dark" (Adwaita-dark and the like) is dark whatever the
  // preference says.
  bool dark_name = name && ends_with_dark(name);
  g_free(name);
  return (dark || dark_name) ? Theme::Dark : Theme::Light;
}

}  // namespace detail

Status app_set_theme(const App&, std::optional<Theme> theme) {
  run_on_main_sync([theme] {
    if (GdkScreen* screen = gdk_screen_get_default()) detail::apply_theme(screen, theme);
  });
  return ok_status();
}

}  // namespace olto::shell
