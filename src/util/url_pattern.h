#pragma once
// Origin patterns of page permissions: "scheme://host[:port]/*", a literal origin followed
// by "any path". These are the only URL patterns the program grants or checks, so only
// this literal form of the URL Pattern syntax is read; wildcards, groups and named parts
// in any component are refused rather than half-understood.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/url.h"

namespace olto {

class UrlPattern {
 public:
  // The pattern as it was written.
  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // The serialized host, unescaped ("[::1]", not "[\:\:1]").
  const std::string& host() const { return host_; }
  // Absent when the pattern names no port or the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }

  // Whether a page address lies under this origin: same scheme, host and port (a default
  // port counts as none), any path, query and fragment.
  bool matches(const Url& url) const;

 private:
  friend Result<UrlPattern> url_pattern_parse(std::string_view pattern);

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

// Reads "scheme://host[:port]/*". Every ":" inside the host (IPv6 literals) is written
// "\:", as URL Pattern syntax requires. The host is canonicalized as the URL parser does
// (lower case, IDNA, shortest IPv6 form).
Result<UrlPattern> url_pattern_parse(std::string_view pattern);

// The origin pattern that grants a configured web address's pages: scheme, "://", the host
// with each ":" written "\:", ":" and the port only when the address names one other than
// the scheme's default, then "/*". Refuses an address without a host ("Remote IPC requires
// a hostname"), and one whose scheme is not http or https or whose host holds URL Pattern
// syntax ("Remote IPC requires a literal HTTP or HTTPS origin"); the pattern is checked
// with url_pattern_parse.
Result<std::string> url_origin_pattern(const Url& address);

}  // namespace olto
