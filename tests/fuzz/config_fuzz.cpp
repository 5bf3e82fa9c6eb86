// Arbitrary bytes as the embedded olto.json: the reader must refuse or accept without
// crashing, and every record it accepts must make a page configuration that reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/page_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = olto::parse_olto_config(text);
  if (!config) {
    if (config.error().message.empty() || config.error().line == 0) __builtin_trap();
    return 0;
  }
  constexpr std::string_view prefix = "window.oltoConfig = ";
  for (const auto& window : config->windows) {
    std::string script = olto::page_config_script(window, true);
    if (!std::string_view(script).starts_with(prefix)) __builtin_trap();
    auto object = nlohmann::json::parse(script.substr(prefix.size()), nullptr, false);
    if (!object.is_object() || object.size() != 33) __builtin_trap();
    if (object["url"] != window.url || object["internal_url_regex"] != window.internal_url_regex) {
      __builtin_trap();
    }
    if (object["width"].get<double>() != window.width) __builtin_trap();
  }
  return 0;
}
