#pragma once
// Web addresses as browsers read them: the WHATWG URL standard's parser, serializer and
// origins. Every address the program compares, joins or turns into a permission pattern
// goes through here, so that it agrees with what the webview itself does with the address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace olto {

// The origin of an address: scheme, host and port for http(s), ws(s), ftp and blob-of-those
// addresses; opaque for everything else. An opaque origin equals no other origin.
struct UrlOrigin {
  bool opaque = true;
  std::string scheme;               // lower case, no ":"
  std::string host;                 // serialized host ("example.com", "1.2.3.4", "[::1]")
  std::optional<std::uint16_t> port;  // absent when the scheme's default

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;
};

// A parsed address in the standard's model. Only the two setters below change one; all
// other edits go through parsing a new text.
class Url {
 public:
  // The whole address in its standard serialization.
  std::string href() const;

  const std::string& scheme() const { return scheme_; }  // lower case, no ":"
  std::string protocol() const { return scheme_ + ":"; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host: a domain in ASCII, a dotted IPv4 address, a bracketed IPv6
  // address, an opaque host, the empty text (e.g. "file:///x"); absent for "mailto:x".
  const std::optional<std::string>& host() const { return host_; }
  // The host getter of the page API: serialized host plus ":port" when a port is named.
  std::string host_and_port() const;
  // The serialized host, or "" when there is none.
  std::string hostname() const { return host_.value_or(std::string()); }
  // The port, absent when none is named or it is the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  std::string pathname() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // "?query" / "#fragment", or "" when absent or empty (as the page API reports them).
  std::string search() const;
  std::string hash() const;
  bool is_special() const;

  UrlOrigin origin() const;

  void clear_credentials();
  // Replaces the fragment, percent-encoding it as the parser would; nullopt removes it.
  void set_fragment(std::optional<std::string_view> fragment);

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;  // set for "mailto:x"-like addresses
  std::vector<std::string> path_;           // segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses an absolute address. The input is UTF-8; invalid UTF-8 counts as U+FFFD.
// A relative reference fails with "relative URL without a base".
Result<Url> url_parse(std::string_view input);
// Resolves a reference (absolute or relative) against a base address.
Result<Url> url_join(const Url& base, std::string_view input);

// Lower-case scheme without ":".
std::string url_scheme(const Url& url);
// The serialized host when the address names one; absent for no host or an empty host.
std::optional<std::string> url_host(const Url& url);
UrlOrigin url_origin(const Url& url);
// Same origin: both tuple origins with equal scheme, host and port.
bool url_origin_eq(const UrlOrigin& a, const UrlOrigin& b);
void url_clear_credentials(Url& url);
void url_set_fragment(Url& url, std::optional<std::string_view> fragment);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443,
// "ftp" 21); absent for every other scheme.
std::optional<std::uint16_t> url_default_port(std::string_view scheme);

}  // namespace olto
