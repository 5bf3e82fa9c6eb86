#pragma once
// What the shell knows about the application it runs: its identifier (for the application
// directories and bus names) and its product name (for titles and the web-data folder),
// both taken from the embedded shell document.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace olto::shell {

struct AppContext {
  std::string identifier;                   // "com.olto.af31122"
  std::optional<std::string> product_name;  // "corvanta"

  // Reads `identifier` and `productName` from a shell document's JSON text.
  static Result<AppContext> from_json(std::string_view json_text);
  // Reads the embedded "/olto/assets/shell.json".
  static Result<AppContext> from_embedded();
};

// Program name of every window (X11 WM_CLASS, Wayland app id): the desktop entry's base
// name, so that docks group the windows under "olto-corvanta.desktop".
inline constexpr std::string_view kProgramName = "olto-corvanta";

}  // namespace olto::shell
