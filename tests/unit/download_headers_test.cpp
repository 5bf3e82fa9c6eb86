/*
 * Checks how download requests get their headers. build_download_headers turns an optional cookie
 * string, user agent and referrer, plus the address being fetched, into an HttpHeaders list, and
 * applies a strict-origin-when-cross-origin rule to the Referer. same_origin_referrer decides
 * whether a page address may be the first referrer, and build_cookie_header joins a store's
 * cookies. http_header_text and http_header_insert cover value checking and a name lookup that
 * ignores letter case. Most tests are tables of cases, each traced through one call, with its
 * inputs streamed into the failure message.
 */
#include "app/download/download_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using olto::DownloadCookies;
using olto::HttpHeaders;

namespace {

// EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
// returning void; a bad address is still reported against the text that failed.
olto::Url parse(const std::string& text) {
  auto url = olto::url_parse(text);
  EXPECT_TRUE(url.ok()) << text;
  return std::move(url).value();
}

// No cookie and no agent are passed, so a Referer is the only header that can appear, and
// http_header_find gives nullopt when it was left out.
std::optional<std::string> referer_for(const std::string& referrer, const std::string& hop) {
  HttpHeaders headers = olto::build_download_headers(std::nullopt, std::nullopt, referrer, parse(hop));
  return olto::http_header_find(headers, "Referer");
}

TEST(DownloadReferer, StrictOriginWhenCrossOrigin) {
  struct Case {
    const char* referrer;
    const char* hop;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // Same origin: the whole address, without credentials and fragment, query kept.
      {"https://user:pw@example.com/a/b?q=1#frag", "https://example.com/file", "https://example.com/a/b?q=1"},
      {"http://example.com/page", "http://example.com/file", "http://example.com/page"},
      // Across origins: the origin alone.
      {"https://example.com/a/b?q=1", "https://cdn.example.net/f", "https://example.com/"},
      {"https://example.com:8443/a", "https://other.com/f", "https://example.com:8443/"},
      {"https://example.com:443/a", "https://other.com/f", "https://example.com/"},
      // Upgrade keeps the origin; downgrade sends nothing, even to the same host.
      {"http://example.com/a", "https://other.com/f", "http://example.com/"},
      {"https://example.com/a", "http://example.com/f", std::nullopt},
      {"https://example.com/a", "http://other.com/f", std::nullopt},
      // Only http(s) on both ends.
      {"ftp://example.com/a", "https://example.com/f", std::nullopt},
      {"file:///home/me/page.html", "https://example.com/f", std::nullopt},
      {"https://example.com/a", "ftp://example.com/f", std::nullopt},
      {"not an address", "https://example.com/f", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(referer_for(c.referrer, c.hop), c.expected) << c.referrer << " -> " << c.hop;
  }
}

// Unlike the Referer sent on a hop, an accepted page address comes back whole, fragment included;
// it is refused when either side is missing, relative or of another origin, where scheme and port
// count as well as host.
TEST(DownloadReferer, FirstReferrerOnlyWhenTheWindowShowsThatOrigin) {
  struct Case {
    std::optional<std::string> page;
    std::optional<std::string> window;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://chat.example.com/room?id=1#m", "https://chat.example.com/other",
       "https://chat.example.com/room?id=1#m"},
      // Other letter case is the same origin, and is sent normalised.
      {"https://CHAT.Example.com/room", "https://chat.example.com/", "https://chat.example.com/room"},
      {"https://evil.example.org/", "https://chat.example.com/", std::nullopt},
      {"http://chat.example.com/", "https://chat.example.com/", std::nullopt},
      {"https://chat.example.com:444/", "https://chat.example.com/", std::nullopt},
      {"https://chat.example.com/", "file:///index.html", std::nullopt},
      {"/relative", "https://chat.example.com/", std::nullopt},
      {std::nullopt, "https://chat.example.com/", std::nullopt},
      {"https://chat.example.com/", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<olto::Url> window;
    if (c.window) window = parse(*c.window);
    EXPECT_EQ(olto::same_origin_referrer(c.page, window), c.expected)
        << c.page.value_or("(none)") << " in " << c.window.value_or("(none)");
  }
}

// The three headers come out in a fixed order, whatever the origin check decides; with every input
// nullopt the list is empty rather than holding empty values.
TEST(DownloadHeaders, CookieUserAgentAndRefererInThatOrder) {
  HttpHeaders headers = olto::build_download_headers("a=1", "Agent/1.0", "https://example.com/page",
                                                     parse("https://example.com/file"));
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].name, "Cookie");
  EXPECT_EQ(headers[0].value, "a=1");
  EXPECT_EQ(headers[1].name, "User-Agent");
  EXPECT_EQ(headers[1].value, "Agent/1.0");
  EXPECT_EQ(headers[2].name, "Referer");
  EXPECT_EQ(headers[2].value, "https://example.com/page");

  EXPECT_TRUE(olto::build_download_headers(std::nullopt, std::nullopt, std::nullopt,
                                           parse("https://example.com/file"))
                  .empty());
}

// The header is looked up as "user-agent" to show that finding a name ignores letter case; a
// rejected value leaves only that header out, and the build still succeeds.
TEST(DownloadHeaders, UserAgentOnlyWhenItIsAValidValue) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Mozilla/5.0 (X11; Linux x86_64)", "Mozilla/5.0 (X11; Linux x86_64)"},
      {"Agent\twith tab", "Agent\twith tab"},
      {"Agent \xc3\xbc", "Agent \xc3\xbc"},  // bytes above 0x7F are allowed
      {"", ""},                              // an empty one is sent empty
      {"Agent\r\nX-Injected: 1", std::nullopt},
      {"Agent\x7f", std::nullopt},
      {std::string("Agent\0", 6), std::nullopt},
  };
  for (const auto& [agent, expected] : cases) {
    HttpHeaders headers =
        olto::build_download_headers(std::nullopt, agent, std::nullopt, parse("https://example.com/"));
    EXPECT_EQ(olto::http_header_find(headers, "user-agent"), expected);
  }
}

// Cookies become name=value pairs joined by "; ", with the value's quotes left as they are. An
// empty store, a store error or any value holding CR LF yields no Cookie header at all, not a
// partial one.
TEST(DownloadHeaders, CookieHeaderFromTheStoresCookies) {
  using olto::Result;
  EXPECT_EQ(olto::build_cookie_header(Result<DownloadCookies>(DownloadCookies{{"a", "1"}, {"b", "2"}})),
            "a=1; b=2");
  EXPECT_EQ(olto::build_cookie_header(Result<DownloadCookies>(DownloadCookies{{"sid", "x=\"y\""}})),
            "sid=x=\"y\"");
  EXPECT_EQ(olto::build_cookie_header(Result<DownloadCookies>(DownloadCookies{})), std::nullopt);
  EXPECT_EQ(olto::build_cookie_header(Result<DownloadCookies>(olto::make_error("window closed"))),
            std::nullopt);
  EXPECT_EQ(
      olto::build_cookie_header(Result<DownloadCookies>(DownloadCookies{{"a", "1"}, {"b", "2\r\nX: y"}})),
      std::nullopt);
}

// Stricter than the User-Agent check: bytes above 0x7F fail here, and every failure carries the
// same fixed message.
TEST(HttpHeaderText, OnlyVisibleAsciiAndTabConvert) {
  const std::pair<std::string, bool> cases[] = {
      {"/next?a=b", true},     {"/x\ty", true},   {"", true},
      {"/caf\xc3\xa9", false}, {"/x\x7f", false}, {"/x\x01", false},
  };
  for (const auto& [raw, converts] : cases) {
    auto text = olto::http_header_text(raw);
    EXPECT_EQ(text.ok(), converts) << raw;
    if (!text.ok()) {
      EXPECT_EQ(text.error(), "failed to convert header to a str");
    }
  }
}

// Inserting under a name that differs only in letter case replaces the value, so the list keeps a
// single entry; an invalid value is refused with false and leaves the earlier value in place.
TEST(HttpHeaderMap, EachNameOnceAndInvalidValuesLeftOut) {
  HttpHeaders headers;
  EXPECT_TRUE(olto::http_header_insert(headers, "Cookie", "a=1"));
  EXPECT_TRUE(olto::http_header_insert(headers, "cookie", "b=2"));
  EXPECT_FALSE(olto::http_header_insert(headers, "Cookie", "c=3\n"));
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(olto::http_header_find(headers, "COOKIE"), "b=2");
}

}  // namespace
