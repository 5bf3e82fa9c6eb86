#pragma once
// The shell configuration document (assets/shell.json): the application's names, identifier
// and version as the application shell knows them, plus packaging data that only the
// packaging reads (kept in `document`).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace olto {

struct ShellConfig {
  std::optional<std::string> product_name;  // "productName"; names the web-data folder
  std::string identifier;                   // "identifier"; names data folders and the bus service
  std::string version;                      // "version"
  std::string main_binary_name;             // "mainBinaryName"
  nlohmann::json document;                  // the whole document as parsed
};

// The error text carries the reader's message and where reading stopped.
Result<ShellConfig> parse_shell_config(std::string_view text);

}  // namespace olto
