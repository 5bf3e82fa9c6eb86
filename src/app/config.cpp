/*
 * Builds the reader tables that tie each olto.json key to a member of the configuration records,
 * and answers every read, key match and description from them. Each table is a function-local
 * static, made on its first use and shared by every later call. A table's rows give the key, the
 * member and its presence, and their order is the order of the array form and of the positions
 * that the key matchers return. The three nested values (the window list and both platform
 * records) are read through their own readers, so the top-level table only names them.
 */
#include "app/config.h"

#include <utility>

namespace olto {

namespace {

using shell::Presence;
using shell::record_field;
using shell::RecordTable;
using shell::SurplusElements;

// Short names for the presence kinds: a required key must be given, while a defaulted one that is
// left out keeps the member's initialiser.
constexpr auto required = Presence::required;
constexpr auto defaulted = Presence::defaulted;

// One table per element type; the strings and flags records share these key names and texts and
// differ only in the type that is read.
template <class T>
const RecordTable<PlatformSpecific<T>>& platform_table() {
  // The second text states three elements, one for each row below, and that count is written by
  // hand.
  static const RecordTable<PlatformSpecific<T>> table(
      {"struct PlatformSpecific", "struct PlatformSpecific with 3 elements",
       SurplusElements::trailing_characters},
      {record_field("macos", &PlatformSpecific<T>::on_macos, required),
       record_field("linux", &PlatformSpecific<T>::on_linux, required),
       record_field("windows", &PlatformSpecific<T>::on_windows, required)});
  return table;
}

// Thirty-two rows, matching the count written in the second text; adding, removing or moving a row
// changes the array form's positions and must be matched there.
const RecordTable<WindowConfig>& window_config_table() {
  using W = WindowConfig;
  static const RecordTable<W> table(
      {"struct WindowConfig", "struct WindowConfig with 32 elements",
       SurplusElements::trailing_characters},
      {record_field("url", &W::url, required),
       record_field("hide_title_bar", &W::hide_title_bar, required),
       record_field("transparent_title_bar", &W::transparent_title_bar, defaulted),
       record_field("hide_window_decorations", &W::hide_window_decorations, defaulted),
       record_field("fullscreen", &W::fullscreen, required),
       record_field("maximize", &W::maximize, required),
       record_field("width", &W::width, required),
       record_field("height", &W::height, required),
       record_field("resizable", &W::resizable, required),
       record_field("url_type", &W::url_type, required),
       record_field("always_on_top", &W::always_on_top, required),
       record_field("dark_mode", &W::dark_mode, required),
       record_field("disabled_web_shortcuts", &W::disabled_web_shortcuts, required),
       record_field("activation_shortcut", &W::activation_shortcut, required),
       record_field("hide_on_close", &W::hide_on_close, required),
       record_field("incognito", &W::incognito, required),
       record_field("restore_last_url", &W::restore_last_url, defaulted),
       record_field("password_autosave", &W::password_autosave, defaulted),
       // May be left out of an object, but an array must hold it (null for none).
       record_field("title", &W::title, Presence::element_required),
       record_field("enable_wasm", &W::enable_wasm, required),
       record_field("new_window", &W::new_window, defaulted),
       record_field("start_to_tray", &W::start_to_tray, required),
       record_field("force_internal_navigation", &W::force_internal_navigation, defaulted),
       record_field("internal_url_regex", &W::internal_url_regex, defaulted),
       record_field("enable_find", &W::enable_find, defaulted),
       record_field("navigation_buttons", &W::navigation_buttons, defaulted),
       record_field("hide_dock_icon", &W::hide_dock_icon, defaulted),
       record_field("site_styles", &W::site_styles, defaulted),
       record_field("zoom", &W::zoom, defaulted),
       record_field("min_width", &W::min_width, defaulted),
       record_field("min_height", &W::min_height, defaulted),
       record_field("ignore_certificate_errors", &W::ignore_certificate_errors, defaulted)});
  return table;
}

// Eleven rows, matching the second text; the first three hand their values to the nested readers,
// so a window record or a platform record inside is checked by its own table.
const RecordTable<OltoConfig>& olto_config_table() {
  using C = OltoConfig;
  static const RecordTable<C> table(
      {"struct OltoConfig", "struct OltoConfig with 11 elements",
       SurplusElements::trailing_characters},
      {record_field("windows", &C::windows, required, read_window_list),
       record_field("user_agent", &C::user_agent, required, read_platform_strings),
       record_field("system_tray", &C::system_tray, required, read_platform_flags),
       record_field("system_tray_path", &C::system_tray_path, required),
       record_field("proxy_url", &C::proxy_url, required),
       record_field("download_dir", &C::download_dir, defaulted),
       record_field("basic_auth", &C::basic_auth, defaulted),
       record_field("multi_instance", &C::multi_instance, defaulted),
       record_field("multi_window", &C::multi_window, defaulted),
       record_field("launch_at_login", &C::launch_at_login, defaulted),
       record_field("content_blocking", &C::content_blocking, defaulted)});
  return table;
}

}  // namespace

// Takes the whole text, whereas read_olto_config continues from a cursor that the caller already
// holds.
shell::JsonReadResult<OltoConfig> parse_olto_config(std::string_view text) {
  return shell::read_json_record(text, olto_config_table());
}

shell::JsonReadResult<OltoConfig> read_olto_config(shell::JsonCursor& cursor) {
  return olto_config_table().read(cursor);
}

shell::JsonReadResult<WindowConfig> read_window_config(shell::JsonCursor& cursor) {
  return window_config_table().read(cursor);
}

// Each element of the list goes through read_window_config, so every window is checked against the
// same table.
shell::JsonReadResult<std::vector<WindowConfig>> read_window_list(shell::JsonCursor& cursor) {
  return shell::read_json_list_of<WindowConfig>(cursor, read_window_config);
}

shell::JsonReadResult<PlatformStrings> read_platform_strings(shell::JsonCursor& cursor) {
  return platform_table<std::string>().read(cursor);
}

shell::JsonReadResult<PlatformFlags> read_platform_flags(shell::JsonCursor& cursor) {
  return platform_table<bool>().read(cursor);
}

std::optional<std::size_t> match_olto_config_key(std::string_view key) {
  return olto_config_table().match_key(key);
}

std::optional<std::size_t> match_window_config_key(std::string_view key) {
  return window_config_table().match_key(key);
}

// The string table's keys serve both platform records, since both tables list macos, linux and
// windows in the same order.
std::optional<std::size_t> match_platform_key(std::string_view key) {
  return platform_table<std::string>().match_key(key);
}

std::string_view describe_olto_config() { return olto_config_table().describe(); }
std::string_view describe_window_config() { return window_config_table().describe(); }
// The description is that of the string instantiation, whose texts are the same as the flags
// one's.
std::string_view describe_platform_specific() { return platform_table<std::string>().describe(); }

OltoConfig clone_olto_config(const OltoConfig& config) { return config; }

std::vector<WindowConfig> clone_window_list(const std::vector<WindowConfig>& windows) {
  return windows;
}

// All three conditions must hold: a "local" page, or an incognito window, never reopens its last
// address, even with restore_last_url left at its default of true.
bool uses_last_url(const WindowConfig& window) {
  return window.restore_last_url && window.url_type == "web" && !window.incognito;
}

}  // namespace olto
