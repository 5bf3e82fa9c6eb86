// The URL parser against the web-platform conformance data, plus the operations the
// program builds on it (origins, credentials, fragments).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "support/wpt_data.h"
#include "util/url.h"

namespace {

using nlohmann::json;

// Cases whose expected result needs IDNA behaviour that libidn2 does not offer, by
// input, with the reason. libidn2 maps with UTS #46 but then applies the IDNA2008 rules
// (symbols and punctuation DISALLOWED, hyphen and length rules), and its mapping tables
// are older than the current ones. The tests fail if one of these starts passing, so the
// list cannot go stale.
const std::map<std::string, std::string>& known_idna_exceptions() {
  static const std::string kSymbol =
      "a symbol valid in UTS #46 (NV8) that libidn2 refuses as IDNA2008 DISALLOWED";
  static const std::string kOldTables =
      "libidn2's UTS #46 tables are older than the current ones, which changed this code point";
  static const std::map<std::string, std::string> exceptions = {
      // urltestdata.json
      {"ftp://%e2%98%83", "U+2603 SNOWMAN: " + kSymbol},
      {"https://%e2%98%83", "U+2603 SNOWMAN: " + kSymbol},
      // toascii.json
      {"a\u2020--", "U+2020 DAGGER: " + kSymbol + " (libidn2 also applies the hyphen rules)"},
      {"-\u2020", "U+2020 DAGGER: " + kSymbol + " (libidn2 also applies the hyphen rules)"},
      {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
       "U+2020 DAGGER: " + kSymbol + " (libidn2 also limits labels to 63 bytes)"},
      {"www.lookout\u2027net", "U+2027 HYPHENATION POINT: " + kSymbol},
      {"\u2665.net", "U+2665 BLACK HEART SUIT: " + kSymbol},
      {"look\u180Eout.net", "U+180E, now ignored: " + kOldTables + " (it refuses it)"},
      {"look\u206Bout.net", "U+206B, now ignored: " + kOldTables + " (it refuses it)"},
      {"\u04C0.com", "U+04C0, now mapped to U+04CF: " + kOldTables + " (it refuses it)"},
      {"\U0002F868.com", "U+2F868, now mapped to U+36FC: " + kOldTables + " (it refuses it)"},
      {"\u2183.com", "U+2183, now mapped to U+2184: " + kOldTables + " (it refuses it)"},
      {"\u1E9E.com", "U+1E9E, now mapped to U+00DF: " + kOldTables + " (it gives \"ss\")"},
      {"\u1E9E.foo.com", "U+1E9E, now mapped to U+00DF: " + kOldTables + " (it gives \"ss\")"},
  };
  return exceptions;
}

// Compares a parse result with an expected record; gives the mismatches, one per line.
std::string mismatches(const olto::Result<olto::Url>& parsed, const json& expected) {
  std::ostringstream out;
  if (expected.value("failure", false)) {
    if (parsed) out << "parsed to " << parsed->href() << " but must fail\n";
    return out.str();
  }
  if (!parsed) {
    out << "failed (" << parsed.error() << ") but must give " << expected["href"] << "\n";
    return out.str();
  }
  const olto::Url& url = *parsed;
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  const std::pair<const char*, std::string> fields[] = {
      {"href", url.href()},           {"protocol", url.protocol()},
      {"username", url.username()},   {"password", url.password()},
      {"host", url.host_and_port()},  {"hostname", url.hostname()},
      {"port", port},                 {"pathname", url.pathname()},
      {"search", url.search()},       {"hash", url.hash()},
      {"origin", url.origin().serialize()},
  };
  for (const auto& [name, actual] : fields) {
    if (expected.contains(name) && expected[name].get<std::string>() != actual) {
      out << name << ": got \"" << actual << "\", want " << expected[name] << "\n";
    }
  }
  return out.str();
}

olto::Result<olto::Url> parse_case(const json& c) {
  const std::string input = c["input"].get<std::string>();
  if (c["base"].is_null()) return olto::url_parse(input);
  olto::Result<olto::Url> base = olto::url_parse(c["base"].get<std::string>());
  if (!base) return base;
  return olto::url_join(*base, input);
}

TEST(UrlConformance, EveryUrlTestDataCaseParsesAsExpected) {
  const json cases = olto::test::wpt_cases("urltestdata.json");
  ASSERT_GT(cases.size(), 800u);
  int passed = 0;
  int excepted = 0;
  for (const json& c : cases) {
    const std::string input = c["input"].get<std::string>();
    const std::string problems = mismatches(parse_case(c), c);
    const auto exception = known_idna_exceptions().find(input);
    if (exception != known_idna_exceptions().end()) {
      ++excepted;
      EXPECT_FALSE(problems.empty()) << "listed as an IDNA exception but passes: " << input;
      std::printf("known IDNA exception %s: %s\n", json(input).dump().c_str(),
                  exception->second.c_str());
      continue;
    }
    if (problems.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << json(input) << " base " << c["base"] << ":\n" << problems;
    }
  }
  std::printf("urltestdata: %d of %zu passed, %d known IDNA exceptions\n", passed, cases.size(),
              excepted);
}

TEST(UrlConformance, EveryToAsciiCaseGivesTheExpectedHost) {
  const json cases = olto::test::wpt_cases("toascii.json");
  ASSERT_GT(cases.size(), 50u);
  int passed = 0;
  int excepted = 0;
  for (const json& c : cases) {
    const std::string input = c["input"].get<std::string>();
    // The host reached through a whole address, as the data's own harness does.
    json expected;
    if (c["output"].is_null()) {
      expected = {{"failure", true}};
    } else {
      const std::string host = c["output"].get<std::string>();
      expected = {{"href", "https://" + host + "/x"}, {"host", host}, {"hostname", host},
                  {"pathname", "/x"}};
    }
    const std::string problems = mismatches(olto::url_parse("https://" + input + "/x"), expected);
    const auto exception = known_idna_exceptions().find(input);
    if (exception != known_idna_exceptions().end()) {
      ++excepted;
      EXPECT_FALSE(problems.empty()) << "listed as an IDNA exception but passes: " << input;
      std::printf("known IDNA exception %s: %s\n", json(input).dump().c_str(),
                  exception->second.c_str());
      continue;
    }
    if (problems.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "toascii input " << json(input) << ":\n" << problems;
    }
  }
  std::printf("toascii: %d of %zu passed, %d known IDNA exceptions\n", passed, cases.size(),
              excepted);
}

TEST(UrlConformance, QueryAndFragmentArePercentEncodedAsUtf8) {
  const json cases = olto::test::wpt_cases("percent-encoding.json");
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    const std::string input = c["input"].get<std::string>();
    const std::string want = c["output"]["utf-8"].get<std::string>();
    auto url = olto::url_parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->search(), "?" + want) << input;
    EXPECT_EQ(url->hash(), "#" + want) << input;
  }
}

// The standard promises that a serialization parses back to itself; the webview and this
// program exchange addresses as text, so a drift here would be a silent mismatch.
TEST(UrlConformance, SerializationsOfTheConformanceDataParseBackToThemselves) {
  for (const json& c : olto::test::wpt_cases("urltestdata.json")) {
    const olto::Result<olto::Url> parsed = parse_case(c);
    if (!parsed) continue;
    const std::string href = parsed->href();
    const olto::Result<olto::Url> again = olto::url_parse(href);
    ASSERT_TRUE(again.ok()) << href << ": " << again.error();
    EXPECT_EQ(again->href(), href);
  }
}

TEST(UrlParse, RelativeReferenceWithoutBaseFailsWithTheStandardText) {
  for (const char* input : {"/path", "example.com/x", "", "?q"}) {
    auto url = olto::url_parse(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error(), "relative URL without a base") << input;
  }
}

TEST(UrlParse, JoinResolvesRedirectLocationsAgainstTheRequestAddress) {
  auto base = olto::url_parse("https://files.example/dir/get?id=1");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"next?id=2", "https://files.example/dir/next?id=2"},
      {"/root/file.bin", "https://files.example/root/file.bin"},
      {"//cdn.example/blob", "https://cdn.example/blob"},
      {"http://other.example:8080/a", "http://other.example:8080/a"},
      {"../up", "https://files.example/up"},
  };
  for (const auto& [location, want] : cases) {
    auto joined = olto::url_join(*base, location);
    ASSERT_TRUE(joined.ok()) << location << ": " << joined.error();
    EXPECT_EQ(joined->href(), want) << location;
  }
  EXPECT_FALSE(olto::url_join(*base, "http://[::1").ok());
}

TEST(UrlParse, SchemeIsLowerCaseAndHostIsAbsentWithoutAName) {
  struct Case {
    const char* input;
    const char* scheme;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:8443/x", "https", "example.com"},
      {"http://[0:0::1]:8080/", "http", "[::1]"},
      {"http://127.1/", "http", "127.0.0.1"},
      {"file://server/share", "file", "server"},
      {"file:///tmp/x", "file", std::nullopt},
      {"data:text/plain,hi", "data", std::nullopt},
      {"mailto:someone@example.com", "mailto", std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = olto::url_parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(olto::url_scheme(*url), c.scheme) << c.input;
    EXPECT_EQ(olto::url_host(*url), c.host) << c.input;
  }
}

TEST(UrlOrigin, SerializationDropsTheDefaultPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.com:443/a?b#c", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://user:pw@[::1]:8443/", "https://[::1]:8443"},
      {"ws://chat.example/socket", "ws://chat.example"},
      {"data:text/plain,x", "null"},
      {"file:///etc/hosts", "null"},
  };
  for (const auto& [input, want] : cases) {
    auto url = olto::url_parse(input);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(olto::url_origin(*url).serialize(), want) << input;
  }
}

TEST(UrlOrigin, EqualityComparesSchemeHostAndPort) {
  auto origin_of = [](const char* text) {
    auto url = olto::url_parse(text);
    EXPECT_TRUE(url.ok()) << text;
    return url.ok() ? olto::url_origin(*url) : olto::UrlOrigin{};
  };
  const auto home = origin_of("https://chat.example/app");
  EXPECT_TRUE(olto::url_origin_eq(home, origin_of("https://u:p@CHAT.example:443/other?q#f")));
  EXPECT_FALSE(olto::url_origin_eq(home, origin_of("http://chat.example/app")));
  EXPECT_FALSE(olto::url_origin_eq(home, origin_of("https://chat.example:8443/app")));
  EXPECT_FALSE(olto::url_origin_eq(home, origin_of("https://sub.chat.example/app")));
  // An opaque origin is equal to nothing, not even to one made from the same address.
  const auto data = origin_of("data:text/html,hi");
  EXPECT_FALSE(olto::url_origin_eq(data, origin_of("data:text/html,hi")));
  EXPECT_FALSE(olto::url_origin_eq(data, data));
}

TEST(UrlEdit, ClearingCredentialsAndFragmentLeavesTheRest) {
  auto url = olto::url_parse("https://user:secret@chat.example/p/a?q=1#section");
  ASSERT_TRUE(url.ok());
  olto::url_clear_credentials(*url);
  EXPECT_EQ(url->href(), "https://chat.example/p/a?q=1#section");
  olto::url_set_fragment(*url, std::nullopt);
  EXPECT_EQ(url->href(), "https://chat.example/p/a?q=1");
  olto::url_set_fragment(*url, "a b<c");
  EXPECT_EQ(url->href(), "https://chat.example/p/a?q=1#a%20b%3Cc");
  olto::url_set_fragment(*url, "");
  EXPECT_EQ(url->href(), "https://chat.example/p/a?q=1#");
  EXPECT_EQ(url->hash(), "");

  // A password alone is credentials too; without any, no "@" is left behind.
  auto password_only = olto::url_parse("https://:pw@chat.example/");
  ASSERT_TRUE(password_only.ok());
  olto::url_clear_credentials(*password_only);
  EXPECT_EQ(password_only->href(), "https://chat.example/");
}

TEST(UrlDefaults, DefaultPortsOfTheSpecialSchemes) {
  EXPECT_EQ(olto::url_default_port("http"), 80);
  EXPECT_EQ(olto::url_default_port("https"), 443);
  EXPECT_EQ(olto::url_default_port("ws"), 80);
  EXPECT_EQ(olto::url_default_port("wss"), 443);
  EXPECT_EQ(olto::url_default_port("ftp"), 21);
  EXPECT_EQ(olto::url_default_port("file"), std::nullopt);
  EXPECT_EQ(olto::url_default_port("HTTP"), std::nullopt);
}

}  // namespace
