#include "util/url_pattern.h"

namespace olto {
namespace {

Error pattern_error(std::string_view pattern, std::string_view why) {
  return make_error("invalid URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that URL Pattern syntax gives a meaning (wildcards, groups, modifiers).
bool is_pattern_syntax(char c) {
  switch (c) {
    case '*': case '?': case '(': case ')': case '{': case '}': case '+':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<UrlPattern> url_pattern_parse(std::string_view pattern) {
  UrlPattern result;
  result.text_ = std::string(pattern);

  const std::size_t separator = pattern.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return pattern_error(pattern, "expected a scheme followed by \"://\"");
  }
  const std::string_view scheme = pattern.substr(0, separator);
  if (!is_ascii_alpha(scheme[0])) return pattern_error(pattern, "the scheme must start with a letter");
  for (char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '-' && c != '.') {
      return pattern_error(pattern, "the scheme must be literal letters, digits, \"-\" or \".\"");
    }
    // Lower-cases ASCII letters by adding 32, so "HTTPS" is stored as "https" and compares equal
    // to the parser's scheme.
    result.scheme_.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }

  // Host: up to the first unescaped ":" (port) or "/" (path).
  std::size_t i = separator + 3;
  std::string host;
  // The loop stops at a bare ':' or '/'. An escaped "\:" is consumed in two steps, so "[\:\:1]"
  // yields the host "[::1]".
  for (; i < pattern.size() && pattern[i] != ':' && pattern[i] != '/'; ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size() || pattern[i + 1] != ':') {
        return pattern_error(pattern, "only \":\" may be escaped in the host");
      }
      host.push_back(':');
      ++i;
    } else if (is_pattern_syntax(c)) {
      return pattern_error(pattern, std::string("\"") + c + "\" is pattern syntax; only literal origins are allowed");
    } else {
      host.push_back(c);
    }
  }
  if (host.empty()) return pattern_error(pattern, "the host is empty");
  // An unescaped IPv6 colon ends the host early: "[::1]" leaves the host "[" with ':' next, and
  // this check gives a clearer error than the port reader would.
  if (host.front() == '[' && host.back() != ']' && i < pattern.size() && pattern[i] == ':') {
    return pattern_error(pattern, "each \":\" of an IPv6 host must be written \"\\:\"");
  }

  std::optional<std::uint32_t> port;
  if (i < pattern.size() && pattern[i] == ':') {
    ++i;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < pattern.size() && is_ascii_digit(pattern[i]); ++i, ++digits) {
      value = value * 10 + static_cast<std::uint32_t>(pattern[i] - '0');
      // Checked after every digit, so value never exceeds 655359 and cannot wrap; "65536" fails on
      // its last digit.
      if (value > 65535) return pattern_error(pattern, "the port is above 65535");
    }
    if (digits == 0) return pattern_error(pattern, "the port must be decimal digits");
    port = value;
  }
  if (pattern.substr(i) != "/*") {
    return pattern_error(pattern, "expected \"/*\" right after the origin");
  }

  // Let the URL parser judge and canonicalize the host (and drop a default port), so that
  // the pattern compares equal to the addresses the parser gives.
  std::string origin = result.scheme_ + "://" + host;
  if (port) origin += ":" + std::to_string(*port);
  // The trailing "/" makes a complete address whose path should be just "/", which the bare-host
  // check below relies on.
  Result<Url> parsed = url_parse(origin + "/");
  if (!parsed) return pattern_error(pattern, "invalid host: " + parsed.error());
  if (!parsed->host() || parsed->host()->empty()) return pattern_error(pattern, "the host is empty");
  // "user@host", "host#x" and the like parse, but are not a bare host.
  if (!parsed->username().empty() || !parsed->password().empty() || parsed->pathname() != "/" ||
      parsed->query() || parsed->fragment()) {
    return pattern_error(pattern, "invalid host");
  }
  result.host_ = *parsed->host();
  result.port_ = parsed->port();
  return result;
}

bool UrlPattern::matches(const Url& url) const {
  // Only these three fields are compared; the address's path, query, fragment and user info play
  // no part.
  return url.scheme() == scheme_ && url.host() == host_ && url.port() == port_;
}

Result<std::string> url_origin_pattern(const Url& address) {
  const std::optional<std::string> host = url_host(address);
  if (!host) return make_error("Remote IPC requires a hostname");
  const std::string scheme = url_scheme(address);
  // A backslash is refused along with the pattern characters, because the escaping below only
  // handles ':'.
  if ((scheme != "http" && scheme != "https") ||
      host->find_first_of("*?(){}\\") != std::string::npos) {
    return make_error("Remote IPC requires a literal HTTP or HTTPS origin");
  }
  std::string text = scheme + "://";
  for (char c : *host) {
    // Every colon in the host is escaped, so "[::1]" is written "[\:\:1]".
    if (c == ':') text += "\\";
    text.push_back(c);
  }
  // The port is written only when the address reports one.
  if (address.port()) text += ":" + std::to_string(*address.port());
  text += "/*";
  OLTO_TRY(url_pattern_parse(text));  // a pattern that its own parser refuses is no answer
  return text;
}

}  // namespace olto
