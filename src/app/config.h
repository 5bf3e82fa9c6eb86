#pragma once
// The program's own configuration, olto.json: read once at start-up from the embedded
// document, never changed afterwards. Defaults are the member initialisers below; which keys
// are required, and in which order the array form lists them, is in the reader tables
// (config.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_config.h"
#include "shell/json/json_record.h"

namespace olto {

// One value per desktop platform; only the Linux one takes effect here. (The members are not
// called `linux`: GNU C++ predefines that name as a macro.)
template <class T>
struct PlatformSpecific {
  T on_macos{};
  T on_linux{};
  T on_windows{};
};
using PlatformStrings = PlatformSpecific<std::string>;
using PlatformFlags = PlatformSpecific<bool>;

// One window's record; the first of OltoConfig::windows configures every window.
struct WindowConfig {
  std::string url;
  bool hide_title_bar = false;
  bool transparent_title_bar = false;
  bool hide_window_decorations = false;
  bool fullscreen = false;
  bool maximize = false;
  double width = 0;
  double height = 0;
  bool resizable = false;
  std::string url_type;  // "web" or "local"
  bool always_on_top = false;
  bool dark_mode = false;
  bool disabled_web_shortcuts = false;
  std::string activation_shortcut;  // empty: none
  bool hide_on_close = false;
  bool incognito = false;
  bool restore_last_url = true;
  bool password_autosave = false;
  std::optional<std::string> title;  // absent: the product name; "" is a title too
  bool enable_wasm = false;
  bool new_window = false;
  bool start_to_tray = false;
  bool force_internal_navigation = false;
  std::string internal_url_regex;
  bool enable_find = false;
  bool navigation_buttons = false;
  bool hide_dock_icon = false;
  bool site_styles = true;
  std::uint32_t zoom = 100;
  double min_width = 0;
  double min_height = 0;
  bool ignore_certificate_errors = false;
};

struct OltoConfig {
  std::vector<WindowConfig> windows;  // may be empty here; start-up needs one
  PlatformStrings user_agent;
  PlatformFlags system_tray;
  std::string system_tray_path;
  std::string proxy_url;     // empty: no proxy
  std::string download_dir;  // empty: the user's download folder
  bool basic_auth = false;
  bool multi_instance = false;
  bool multi_window = false;
  bool launch_at_login = false;
  std::vector<std::string> content_blocking;
};

// Reads the whole text as one OltoConfig; the error carries the message, line and column.
shell::JsonReadResult<OltoConfig> parse_olto_config(std::string_view text);

// The readers of each record at a cursor, and their parts: the key matchers (a key's position
// in declaration order, none for a key to skip) and the expected-type texts.
shell::JsonReadResult<OltoConfig> read_olto_config(shell::JsonCursor& cursor);
shell::JsonReadResult<WindowConfig> read_window_config(shell::JsonCursor& cursor);
shell::JsonReadResult<std::vector<WindowConfig>> read_window_list(shell::JsonCursor& cursor);
shell::JsonReadResult<PlatformStrings> read_platform_strings(shell::JsonCursor& cursor);
shell::JsonReadResult<PlatformFlags> read_platform_flags(shell::JsonCursor& cursor);

std::optional<std::size_t> match_olto_config_key(std::string_view key);
std::optional<std::size_t> match_window_config_key(std::string_view key);
std::optional<std::size_t> match_platform_key(std::string_view key);

std::string_view describe_olto_config();
std::string_view describe_window_config();
std::string_view describe_platform_specific();

// Deep copies (the records own all their texts, so a value copy is one).
OltoConfig clone_olto_config(const OltoConfig& config);
std::vector<WindowConfig> clone_window_list(const std::vector<WindowConfig>& windows);

// Whether the main window remembers and reopens its last address.
bool uses_last_url(const WindowConfig& window);

}  // namespace olto
