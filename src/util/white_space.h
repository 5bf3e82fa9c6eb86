#pragma once
// Trimming by the Unicode White_Space property, as page and file texts need it.
#include <string_view>

namespace olto {

// `text` without its leading and trailing white space; bytes that are not UTF-8 count as
// no white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace olto
