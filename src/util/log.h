#pragma once
// Diagnostics: one line on standard error, beginning "[Olto] ".
#include <string_view>

namespace olto {

void log_line(std::string_view text);

}  // namespace olto
