// Origin patterns: which texts are read, which addresses they cover, and the patterns made
// from configured window addresses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "support/wpt_data.h"
#include "util/url.h"
#include "util/url_pattern.h"

namespace {

// Parses an address for a test; a failure is recorded as a test failure, and a default Url is
// returned so the caller can carry on.
olto::Url parse(const std::string& text) {
  auto url = olto::url_parse(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error());
  return url.ok() ? *url : olto::Url{};
}

TEST(UrlPatternParse, LiteralOriginsAreReadAndCanonicalized) {
  struct Case {
    const char* pattern;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
  };
  // Each row keeps its text as written, while scheme and host are lowercased. A default port is
  // dropped only for its own scheme, so 443 stays for http. IPv6 hosts are unescaped and
  // compressed, and a non-ASCII host becomes its punycode form.
  const Case cases[] = {
      {"https://chat.example/*", "https", "chat.example", std::nullopt},
      {"http://127.0.0.1:8080/*", "http", "127.0.0.1", 8080},
      {"https://chat.example:443/*", "https", "chat.example", std::nullopt},
      {"http://chat.example:443/*", "http", "chat.example", 443},
      {"http://[\\:\\:1]:3000/*", "http", "[::1]", 3000},
      {"http://[2001\\:DB8\\:0\\:0\\:0\\:0\\:0\\:1]/*", "http", "[2001:db8::1]", std::nullopt},
      {"HTTPS://Chat.Example/*", "https", "chat.example", std::nullopt},
      {"https://b\xC3\xBC" "cher.example/*", "https", "xn--bcher-kva.example", std::nullopt},
  };
  for (const Case& c : cases) {
    auto pattern = olto::url_pattern_parse(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    // text() returns the pattern exactly as given, not a canonical form.
    EXPECT_EQ(pattern->text(), c.pattern);
    EXPECT_EQ(pattern->scheme(), c.scheme) << c.pattern;
    EXPECT_EQ(pattern->host(), c.host) << c.pattern;
    EXPECT_EQ(pattern->port(), c.port) << c.pattern;
  }
}

TEST(UrlPatternParse, AnythingButALiteralOriginWithAnyPathIsRefused) {
  struct Case {
    const char* pattern;
    const char* reason;  // part of the error text
  };
  const Case cases[] = {
      {"chat.example/*", "scheme"},
      {"://chat.example/*", "scheme"},
      {"*://chat.example/*", "scheme"},
      {"ht_tp://chat.example/*", "scheme"},
      {"https://chat.example", "\"/*\""},
      {"https://chat.example/", "\"/*\""},
      {"https://chat.example/app/*", "\"/*\""},
      {"https://chat.example/*?x", "\"/*\""},
      {"https://chat.example/**", "\"/*\""},
      {"https://*.chat.example/*", "pattern syntax"},
      {"https://chat.example:*/*", "port"},
      {"https://{a,b}.example/*", "pattern syntax"},
      {"https://chat(.example)?/*", "pattern syntax"},
      {"https://chat+.example/*", "pattern syntax"},
      {"http://[::1]/*", "IPv6"},
      {"http://[\\:\\:1/*", "invalid host"},
      {"https://a\\b.example/*", "escaped"},
      {"https://chat.example:99999/*", "65535"},
      {"https://chat.example:/*", "port"},
      {"https:///*", "host is empty"},
      {"https://user@chat.example/*", "invalid host"},
      {"https://chat.example#x/*", "invalid host"},
      {"https://exa mple.com/*", "invalid host"},
      {"https://999.1.1.1/*", "invalid host"},
      {"file://localhost/*", "host is empty"},
  };
  for (const Case& c : cases) {
    auto pattern = olto::url_pattern_parse(c.pattern);
    // ASSERT stops the test at the first pattern accepted by mistake, since the checks below read
    // the error of a failed parse.
    ASSERT_FALSE(pattern.ok()) << c.pattern << " was accepted";
    EXPECT_NE(pattern.error().find(c.reason), std::string::npos)
        << c.pattern << " gave: " << pattern.error();
    // Every error also quotes the refused pattern text.
    EXPECT_NE(pattern.error().find(c.pattern), std::string::npos) << pattern.error();
  }
}

TEST(UrlPatternMatch, SameSchemeHostAndPortWithAnyPath) {
  struct Case {
    const char* pattern;
    const char* address;
    bool covered;
  };
  // An address matches when scheme, host and effective port agree; path, query, fragment and
  // userinfo are ignored. Hosts compare after normalization, so CHAT.example, [0:0:0:0:0:0:0:1]
  // and 127.1 match their canonical forms. A subdomain or a longer name does not match.
  const Case cases[] = {
      {"https://chat.example/*", "https://chat.example", true},
      {"https://chat.example/*", "https://chat.example/a/b?c=d#e", true},
      {"https://chat.example/*", "https://chat.example:443/x", true},
      {"https://chat.example/*", "https://user:pw@CHAT.example/", true},
      {"https://chat.example/*", "http://chat.example/", false},
      {"https://chat.example/*", "wss://chat.example/", false},
      {"https://chat.example/*", "https://chat.example:8443/", false},
      {"https://chat.example/*", "https://sub.chat.example/", false},
      {"https://chat.example/*", "https://chat.example.evil/", false},
      {"https://chat.example/*", "https://evilchat.example/", false},
      {"https://chat.example/*", "data:text/html,https://chat.example/", false},
      {"https://chat.example:443/*", "https://chat.example/", true},
      {"https://chat.example:8443/*", "https://chat.example:8443/app", true},
      {"https://chat.example:8443/*", "https://chat.example/app", false},
      {"http://localhost:80/*", "http://localhost/", true},
      {"http://[\\:\\:1]:3000/*", "http://[::1]:3000/x", true},
      {"http://[\\:\\:1]:3000/*", "http://[0:0:0:0:0:0:0:1]:3000/", true},
      {"http://[\\:\\:1]:3000/*", "http://[::1]/", false},
      {"http://[\\:\\:1]:3000/*", "http://[::2]:3000/", false},
      {"http://127.0.0.1/*", "http://127.1/", true},
  };
  for (const Case& c : cases) {
    auto pattern = olto::url_pattern_parse(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    // The address goes through url_parse first, so it is normalized before matching.
    EXPECT_EQ(pattern->matches(parse(c.address)), c.covered) << c.pattern << " vs " << c.address;
  }
}

TEST(UrlOriginPattern, ConfiguredAddressesGiveTheirOriginPattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://chat.example/app?x=1#y", "https://chat.example/*"},
      // The default port is dropped by the parser, so this gives the same text as above
      // and the two configured windows share one pattern.
      {"https://chat.example:443/", "https://chat.example/*"},
      {"http://chat.example:8080/", "http://chat.example:8080/*"},
      {"http://chat.example:443/", "http://chat.example:443/*"},
      {"https://User:pw@Chat.Example/", "https://chat.example/*"},
      {"http://[::1]:8080/", "http://[\\:\\:1]:8080/*"},
      {"http://[2001:db8::7]/", "http://[2001\\:db8\\:\\:7]/*"},
      {"http://127.0.0.1:5173/index.html", "http://127.0.0.1:5173/*"},
  };
  // Each address is reduced to scheme, host and port: userinfo, path, query and fragment drop out
  // and the host is lowercased. The pattern made from it must then parse and match that very
  // address.
  for (const auto& [address, want] : cases) {
    const olto::Url url = parse(address);
    auto pattern = olto::url_origin_pattern(url);
    ASSERT_TRUE(pattern.ok()) << address << ": " << pattern.error();
    EXPECT_EQ(*pattern, want) << address;
    // The pattern made from an address must grant that address.
    auto parsed = olto::url_pattern_parse(*pattern);
    ASSERT_TRUE(parsed.ok()) << *pattern << ": " << parsed.error();
    EXPECT_TRUE(parsed->matches(url)) << *pattern << " vs " << address;
  }
}

TEST(UrlOriginPattern, AddressesThatAreNotLiteralWebOriginsAreRefused) {
  // Addresses with no host fail with the hostname message. Other schemes, and hosts holding
  // characters such as *, ( or {, fail with the literal-origin message.
  const std::pair<const char*, const char*> cases[] = {
      {"data:text/html,hi", "Remote IPC requires a hostname"},
      {"file:///tmp/index.html", "Remote IPC requires a hostname"},
      {"mailto:someone@chat.example", "Remote IPC requires a hostname"},
      {"ftp://files.example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"wss://chat.example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"file://server/share", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"https://a*b.example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"https://chat(1).example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"https://{chat}.example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
  };
  for (const auto& [address, want] : cases) {
    auto pattern = olto::url_origin_pattern(parse(address));
    // The streamed message is built only when the assertion fails, which is when a pattern was
    // produced, so *pattern then holds a value.
    ASSERT_FALSE(pattern.ok()) << address << " gave " << *pattern;
    EXPECT_EQ(pattern.error(), want) << address;
  }
  // A host the URL parser takes but the pattern syntax does not: the pattern's own error.
  auto plus = olto::url_origin_pattern(parse("http://a+b.example/"));
  ASSERT_FALSE(plus.ok());
  // The check only requires the error to contain "pattern syntax", not to match it in full.
  EXPECT_NE(plus.error().find("pattern syntax"), std::string::npos) << plus.error();
}

// Only literal origins are read, a small part of the URL Pattern syntax. Against the
// standard's own data that means: every pattern text the standard refuses is refused here
// too, and wherever a pattern text is read here, it covers exactly the addresses the
// standard's pattern covers.
TEST(UrlPatternConformance, NeverLaxerThanTheStandardAndAgreesWhereItReads) {
  // Loads the standard's URL Pattern test data; requiring more than 300 entries catches a
  // truncated or wrong file.
  const nlohmann::json cases = olto::test::wpt_cases("urlpatterntestdata.json");
  ASSERT_GT(cases.size(), 300u);
  int refused_by_both = 0;
  int read_here = 0;
  for (const nlohmann::json& c : cases) {
    const nlohmann::json& args = c["pattern"];
    // Only a lone pattern text is comparable: dictionaries, base addresses and options
    // have no counterpart here.
    if (args.size() != 1 || !args[0].is_string()) continue;
    const std::string text = args[0].get<std::string>();
    auto pattern = olto::url_pattern_parse(text);
    // A case whose expected object is "error" must be refused here too; the null default means a
    // missing key is not treated as an error.
    if (c.value("expected_obj", nlohmann::json()) == "error") {
      EXPECT_FALSE(pattern.ok()) << text << " is refused by the standard but read here";
      ++refused_by_both;
      continue;
    }
    // Patterns the standard reads but this parser refuses are skipped, since being stricter than
    // the standard is allowed.
    if (!pattern.ok()) continue;
    ++read_here;
    // A missing or null expected_match means the standard's pattern does not cover the input; any
    // other value means it does.
    const bool covered_there = !c.value("expected_match", nlohmann::json()).is_null();
    // "inputs" are the arguments of the standard's test(): an address, then perhaps a base.
    const nlohmann::json inputs = c.value("inputs", nlohmann::json::array());
    if (inputs.size() != 1 || !inputs[0].is_string()) continue;
    auto url = olto::url_parse(inputs[0].get<std::string>());
    // An address that url_parse cannot read counts as not covered here.
    const bool covered_here = url.ok() && pattern->matches(*url);
    EXPECT_EQ(covered_here, covered_there) << text << " vs " << inputs[0];
  }
  // Prints both counts, so a run shows how much of the data was actually compared.
  std::printf("urlpatterntestdata: %d refused pattern texts refused here too, %d read and "
              "matched alike\n", refused_by_both, read_here);
  // Guards against every case being skipped, which would let the loop pass without comparing
  // anything.
  EXPECT_GT(read_here, 0);
}

}  // namespace
