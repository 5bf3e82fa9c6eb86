#pragma once
// Code-point level helpers of the URL parser: UTF-8 in and out, and the percent-encode
// sets of the URL standard. Internal to the URL module.
#include <string>
#include <string_view>

namespace olto::url_detail {

// Decodes UTF-8; each maximal invalid subsequence becomes U+FFFD, as the standard's
// UTF-8 decode does.
std::u32string utf8_decode(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view text);

// The percent-encode sets, each a superset of the one before it, apart from fragment.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(char32_t c, EncodeSet set);
// Appends c, UTF-8 percent-encoded when it is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set);
// Replaces each "%" followed by two hex digits with the byte they name.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a') + 10;
}

}  // namespace olto::url_detail
