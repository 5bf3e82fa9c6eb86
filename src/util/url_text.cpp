/*
 * Converts between UTF-8 bytes and code points and applies the URL percent-encode sets.
 * utf8_decode turns bytes into code points, replacing invalid runs with U+FFFD. percent_encode
 * passes each of those code points to append_percent_encoded, which tests it with in_encode_set;
 * when the code point is in the set, its UTF-8 bytes from append_utf8 are written as "%XX".
 * percent_decode works on raw bytes, and its output need not be UTF-8.
 */
#include "util/url_text.h"

namespace olto::url_detail {

std::u32string utf8_decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Lead byte: how many continuation bytes follow and the bounds of the first one,
    // which exclude overlong forms, surrogates and values above U+10FFFF.
    int need = 0;
    // lo and hi bound only the first continuation byte. After E0 it must be A0..BF to rule out
    // overlong forms, after ED at most 9F to exclude surrogates, after F0 at least 90, and after
    // F4 at most 8F to stay at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      // These are the lead byte's payload bits, and each continuation byte adds six more. For
      // example, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < need; ++k, ++j) {
      // A failing byte is not consumed, because break skips ++j, so it is read again as a possible
      // lead byte.
      if (j >= n || byte(j) < lo || byte(j) > hi) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (byte(j) & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (!valid) {
      // The bytes consumed so far form one maximal invalid subsequence.
      out.push_back(U'\uFFFD');
      // For example, E0 80 fails on 80 (below A0), so E0 alone becomes U+FFFD and 80 then becomes
      // a second one.
      i = j;
      continue;
    }
    out.push_back(cp);
    i = j;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  // One byte per code point covers only ASCII; longer text makes the string grow.
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

static bool is_one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

bool in_encode_set(char32_t c, EncodeSet set) {
  // Every code point outside 0x20..0x7E, DEL and all non-ASCII included, is in every set, so
  // append_percent_encoded only writes ASCII unescaped.
  const bool c0 = c < 0x20 || c > 0x7E;
  switch (set) {
    case EncodeSet::c0_control:
      return c0;
    case EncodeSet::fragment:
      return c0 || is_one_of(c, U" \"<>`");
    case EncodeSet::query:
      return c0 || is_one_of(c, U" \"#<>");
    case EncodeSet::special_query:
      return c0 || is_one_of(c, U" \"#<>'");
    case EncodeSet::path:
      return c0 || is_one_of(c, U" \"#<>?^`{}");
    case EncodeSet::userinfo:
      return c0 || is_one_of(c, U" \"#<>?^`{}/:;=@[\\]|");
  }
  // Reached only for a value outside the enum, and such a value encodes everything.
  return true;
}

static void append_percent_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0x0F]);
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    // Here c is at most 0x7E, so the cast keeps its value.
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  // For example, U+00E9 becomes the bytes C3 A9 and is written "%C3%A9" with upper-case hex
  // digits.
  for (char b : bytes) append_percent_byte(out, static_cast<unsigned char>(b));
}

std::string percent_encode(std::string_view utf8, EncodeSet set) {
  std::string out;
  for (char32_t c : utf8_decode(utf8)) append_percent_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test i + 2 < size requires both digits to exist, so "%4" at the end or "%zz" is copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      // Any byte can come out, "%00" included, so the result need not be valid UTF-8.
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace olto::url_detail
