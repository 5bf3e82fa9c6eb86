#include "util/white_space.h"

#include <glib.h>

#include <algorithm>
#include <optional>

namespace olto {
namespace {

// The code point at `at`, or none when the bytes there are not UTF-8 (or are NUL).
std::optional<gunichar> code_point_at(std::string_view text, std::size_t at) {
  gunichar c = g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  return c;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;  // the kept bytes: [begin, end)
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    bool white = false;
    if (auto c = code_point_at(text, at)) {
      length = static_cast<std::size_t>(g_unichar_to_utf8(*c, nullptr));
      white = is_unicode_white_space(*c);
    }
    if (!white) {
      begin = std::min(begin, at);
      end = at + length;
    }
    at += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace olto
