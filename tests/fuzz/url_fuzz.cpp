// Parses arbitrary bytes as an address, alone and against a base. Every address that
// parses must serialize to a text that parses back to the same text (the URL standard's
// idempotence), and the origin pattern made from it must cover it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/url.h"
#include "util/url_pattern.h"

namespace {

void fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, first.c_str(), second.c_str());
  std::abort();
}

void check(const olto::Result<olto::Url>& parsed) {
  if (!parsed) return;
  const std::string href = parsed->href();
  const olto::Result<olto::Url> again = olto::url_parse(href);
  if (!again) fail("serialization does not parse", href, again.error());
  if (again->href() != href) fail("serialization is not stable", href, again->href());
  if (url_origin(*again).serialize() != url_origin(*parsed).serialize()) {
    fail("origin changed on reparse", url_origin(*parsed).serialize(), url_origin(*again).serialize());
  }

  const olto::Result<std::string> pattern = olto::url_origin_pattern(*parsed);
  if (!pattern) return;
  const olto::Result<olto::UrlPattern> read = olto::url_pattern_parse(*pattern);
  if (!read) fail("made pattern is refused", *pattern, read.error());
  if (!read->matches(*parsed)) fail("made pattern does not cover its address", *pattern, href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(olto::url_parse(input));

  static const olto::Result<olto::Url> kBases[] = {
      olto::url_parse("https://user:pw@chat.example:8443/dir/page?q=1#f"),
      olto::url_parse("file:///C:/dir/file"),
      olto::url_parse("web+demo://host/a/b"),
      olto::url_parse("web+demo:/a/b"),
  };
  for (const auto& base : kBases) check(olto::url_join(*base, input));
  return 0;
}
