/*
 * Turns the host text of an address into its serialized host. parse_host takes one of three paths.
 * Text in brackets is read as an IPv6 address into eight 16-bit pieces and written back in
 * compressed lower-case hex. The host of a non-special scheme is only checked for forbidden code
 * points and percent-encoded. Any other host is percent-decoded and passed through
 * domain_to_ascii, then rewritten in dotted decimal when its last dotted part looks numeric.
 * domain_to_ascii lower-cases an all-ASCII domain itself and hands the labels of any other domain
 * one by one to libidn2; no state is kept between calls.
 */
#include "util/url_host.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/url_text.h"

namespace olto::url_detail {
namespace {

// Each failure of one kind reports the same text, whichever step failed, so callers cannot tell an
// IPv4 range error from a bad digit.
constexpr char kInvalidIpv4[] = "invalid IPv4 address";
constexpr char kInvalidIpv6[] = "invalid IPv6 address";
constexpr char kInvalidDomainCharacter[] = "invalid domain character";
constexpr char kInvalidDomain[] = "invalid international domain name";

// Code points refused in any host, opaque ones included; '%' is not among them, so an opaque host
// may keep percent-escapes.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains are stricter than opaque hosts: C0 controls, '%' and DEL are refused too, so a '%' still
// present after percent-decoding and IDNA fails here.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always yields at least one part; a leading, trailing or doubled dot gives an empty part, e.g.
// "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One dotted part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values
// beyond 2^32 are clamped there; they fail the range checks either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is no number, so "1..2" fails as IPv4.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x1F" is read as hex 1F and "017" as octal 17, which is 15; a bare "0x" leaves nothing after
  // the prefix and is zero at the next check.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  // Once clamped, the value stays far below the 64-bit limit on long digit runs, and any clamped
  // value exceeds every limit in parse_ipv4.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char ch : input) {
    unsigned digit;
    // Only hex mode takes letters; decimal and octal take digits below the radix, so "08" fails as
    // octal.
    if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(ch))) {
      digit = static_cast<unsigned>(hex_value(static_cast<unsigned char>(ch)));
    } else if (ch >= '0' && ch <= '9' && static_cast<unsigned>(ch - '0') < radix) {
      digit = static_cast<unsigned>(ch - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return value;
}

// Whether the host's last dotted part looks numeric, which makes it an IPv4 address
// (or an error) rather than a domain.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // A single trailing dot is ignored, as in "1.2.3.4."; an empty host with no dot is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-decimal last part counts even when out of range, so "a.99999999999" goes to parse_ipv4
  // and fails there instead of staying a domain; otherwise the number parser decides, so "0x1f"
  // counts and "com" does not.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // More than four parts, as in "1.2.3.4.5", fail.
  if (parts.size() > 4) return make_error(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> n = parse_ipv4_number(part);
    if (!n) return make_error(kInvalidIpv4);
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error(kInvalidIpv4);
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  // Earlier part i lands in byte 3-i counted from the low end.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Pieces fill from the left; compress records the piece index where "::" stood, and at the end the
// pieces read after it are moved to the tail. Any malformed text gives nullopt.
std::optional<Ipv6> parse_ipv6_pieces(std::u32string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end yields the kEof marker, so lookahead never indexes outside the input.
  auto at = [&](std::size_t k) -> char32_t { return k < input.size() ? input[k] : 0xFFFFFFFF; };
  constexpr char32_t kEof = 0xFFFFFFFF;

  // A leading ':' must begin "::"; "::1" starts with piece and compress both at 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // A ninth piece is one too many.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make a piece; a fifth is then an unexpected character and fails
    // below.
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits already read as hex are read again as decimal, and the address needs two free
      // pieces, so piece may be at most 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        // Each IPv4 part must begin with a digit; a leading zero as in "01" fails, and so does a
        // value above 255.
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two parts fill one piece, high byte first: "1.2" gives 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // Exactly four parts are needed, and the embedded address must end the input.
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ':' after a piece must be followed by more text, so "1:" fails while "1::" goes on to the
    // compression.
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // For "::1" one piece was read after the compression point, so the 1 at index 1 swaps into index
  // 7 with zeros between; without "::" exactly eight pieces are needed.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const Ipv6& address) {
  // best_length starts at 1, so a lone zero piece is never compressed; the strict comparison keeps
  // the earlier of two equal runs.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // The brackets belong to the serialized host.
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // The piece before the run has already written its ':', so one more makes "::"; a run at index
    // 0 needs both, and [1,0,0,0,0,0,0,1] gives "[1::1]".
    if (compress == i) {
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    std::uint16_t v = address[i];
    // Leading zeros of a piece are dropped, and a zero piece still writes "0".
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += hex;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Opaque hosts are neither lower-cased, percent-decoded nor passed through IDNA; only C0 controls
// and non-ASCII code points are escaped.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char32_t c : utf8_decode(input)) {
    if (is_forbidden_host_code_point(c)) return make_error(kInvalidDomainCharacter);
  }
  return percent_encode(input, EncodeSet::c0_control);
}

bool is_ascii(std::string_view text) {
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// Matches "xn--" in any letter case.
bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// The four code points that UTS #46 maps to the label separator ".".
bool is_label_separator(char32_t c) {
  return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// UTS #46 ToASCII of one label: non-transitional, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength false. libidn2 works on whole labels and applies the hyphen and length
// rules that are off here, so a plain ASCII label never reaches it: for such a label the
// whole of the processing amounts to lower-casing.
Result<std::string> label_to_ascii(std::u32string_view label) {
  bool ascii = true;
  for (char32_t c : label) ascii = ascii && c < 0x80;
  // An ASCII label beginning with "xn--" still goes to libidn2, which checks its Punycode.
  if (ascii && !starts_with_ace_prefix(label)) {
    std::string out;
    for (char32_t c : label) out.push_back(static_cast<char>(ascii_lower(c)));
    return out;
  }
  char* mapped = nullptr;
  // libidn2 gets the label as UTF-8 and allocates the result, which is copied and then released
  // with idn2_free; any code but IDN2_OK is an error.
  const int rc = idn2_to_ascii_8z(utf8_encode(label).c_str(), &mapped, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return make_error(kInvalidDomain);
  std::string out(mapped);
  idn2_free(mapped);
  return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // An all-ASCII domain is only lower-cased, even where a label looks like Punycode:
    // the webview treats it so, and an address must name the same host here as there.
    result.reserve(domain.size());
    for (char ch : domain) result.push_back(static_cast<char>(ascii_lower(ch)));
  } else {
    const std::u32string text = utf8_decode(domain);
    std::size_t start = 0;
    // i runs one past the end so the last label is converted too; each of the four separators ends
    // a label and is written back as a plain ".".
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !is_label_separator(text[i])) continue;
      if (start != 0) result.push_back('.');
      result += OLTO_TRY(label_to_ascii(std::u32string_view(text).substr(start, i - start)));
      start = i + 1;
    }
  }
  // An empty domain fails here.
  if (result.empty()) return make_error("empty host");
  // Checked after mapping, so a forbidden character produced by IDNA is refused as well as one
  // typed in.
  for (char ch : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) {
      return make_error(kInvalidDomainCharacter);
    }
  }
  return result;
}

Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return make_error(kInvalidIpv6);
    // Brackets are stripped and the rest decoded to code points.
    std::optional<Ipv6> address = parse_ipv6_pieces(utf8_decode(input.substr(1, input.size() - 2)));
    if (!address) return make_error(kInvalidIpv6);
    return serialize_ipv6(*address);
  }
  // Opaque hosts skip percent-decoding and IDNA.
  if (opaque) return parse_opaque_host(input);
  // Percent-decoded bytes that are not UTF-8 become U+FFFD, which IDNA then refuses.
  const std::string domain = utf8_encode(utf8_decode(percent_decode(input)));
  std::string ascii = OLTO_TRY(domain_to_ascii(domain));
  // After mapping, "0x7F.1" and "127.1" turn into IPv4 addresses while "example.com" stays a
  // domain.
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

}  // namespace olto::url_detail
