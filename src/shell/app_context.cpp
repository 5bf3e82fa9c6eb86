/*
 * Builds an AppContext from the shell document's JSON, either given as text or read from the
 * embedded resource.
 */
#include "shell/app_context.h"

#include <nlohmann/json.hpp>

#include "shell/resources.h"

namespace olto::shell {

Result<AppContext> AppContext::from_json(std::string_view json_text) {
  try {
    auto document = nlohmann::json::parse(json_text);
    if (!document.is_object()) return make_error("shell document is not a JSON object");
    auto identifier = document.find("identifier");
    // A missing, non-string or empty identifier is an error, while a missing or non-string
    // productName leaves product_name empty.
    if (identifier == document.end() || !identifier->is_string() || identifier->get<std::string>().empty()) {
      return make_error("shell document has no identifier");
    }
    AppContext context{identifier->get<std::string>(), std::nullopt};
    if (auto name = document.find("productName"); name != document.end() && name->is_string()) {
      context.product_name = name->get<std::string>();
    }
    return context;
  } catch (const nlohmann::json::exception& error) {
    // A parse error is returned as the parser's message rather than thrown.
    return make_error(error.what());
  }
}

Result<AppContext> AppContext::from_embedded() {
  auto text = embedded_text("/olto/assets/shell.json");
  if (!text) return make_error("shell document: " + text.error());
  return from_json(*text);
}

}  // namespace olto::shell
