#pragma once
// Files compiled into the executable: documents, page scripts, icons.
#include <string>
#include <string_view>

#include "util/result.h"

namespace olto::shell {

// Registers the shared bundle (assets and page scripts) once; safe to call repeatedly.
void register_embedded_resources();

// Text of an embedded file, by resource path, e.g. "/olto/assets/shell.json",
// "/olto/inject/event.js" or "/olto/config/olto.json".
Result<std::string> embedded_text(std::string_view path);

}  // namespace olto::shell
