#pragma once
// Unicode white space (the White_Space property), for trimming texts that people type:
// environment values, badge labels, file names.
#include <string_view>

namespace olto {

// The White_Space property. Written out because GLib's g_unichar_isspace leaves out
// U+000B and U+0085; the set is small and frozen.
bool is_unicode_white_space(char32_t c);

// `text` without white space at either end. Bytes that are not UTF-8 count as no white
// space, so they are kept.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace olto
