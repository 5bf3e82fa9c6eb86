/*
 * Checks configured_origin_patterns. It turns each web window's address into one origin pattern
 * and drops repeated origins, keeping first-seen order. Local windows are skipped, and an address
 * with no literal HTTP or HTTPS origin fails the whole call.
 */
#include "lib/setup.h"

#include <gtest/gtest.h>

namespace {

// Builds a config with one window per (url, type) pair, leaving every other WindowConfig field at
// its default.
olto::OltoConfig config_with(std::vector<std::pair<std::string, std::string>> windows) {
  olto::OltoConfig config;
  for (auto& [url, type] : windows) {
    olto::WindowConfig window;
    window.url = url;
    window.url_type = type;
    config.windows.push_back(window);
  }
  return config;
}

TEST(ConfiguredOrigins, OnePatternPerWebOrigin) {
  auto patterns = olto::configured_origin_patterns(config_with({
      {"https://chat.example.com/app", "web"},
      {"https://chat.example.com:443/other", "web"},  // default port: same origin
      {"index.html", "local"},                          // local pages are not remote origins
      {"http://127.0.0.1:8080/", "web"},
      {"http://[::1]:9000/", "web"},
      {"https://chat.example.com/", "web"},
  }));
  ASSERT_TRUE(patterns.ok()) << patterns.error();
  // Three patterns come from five web windows: the later chat.example addresses repeat the first
  // origin, and IPv6 colons come out backslash-escaped.
  EXPECT_EQ(*patterns, (std::vector<std::string>{"https://chat.example.com/*", "http://127.0.0.1:8080/*",
                                                 "http://[\\:\\:1]:9000/*"}));
}

TEST(ConfiguredOrigins, RefusesAddressesThatNameNoLiteralWebOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://example.com/", "Remote IPC requires a literal HTTP or HTTPS origin"},
      {"data:text/html,hi", "Remote IPC requires a hostname"},
  };
  for (const auto& [url, message] : cases) {
    auto patterns = olto::configured_origin_patterns(config_with({{url, "web"}}));
    ASSERT_FALSE(patterns.ok()) << url;
    EXPECT_EQ(patterns.error(), message) << url;
  }
  // An address that cannot be parsed fails only for a web window; the same text in a local window
  // is accepted.
  EXPECT_FALSE(olto::configured_origin_patterns(config_with({{"not a url", "web"}})).ok());
  EXPECT_TRUE(olto::configured_origin_patterns(config_with({{"not a url", "local"}})).ok());
}

}  // namespace
