// Start addresses, packaged-page paths and proxy addresses.
#include <gtest/gtest.h>

#include "shell/asset_scheme.h"
#include "shell/web_context.h"
#include "shell/webview_builder.h"

namespace {

using namespace olto::shell;

TEST(WebviewAddress, ApplicationAddressesResolveAgainstTheAssetOrigin) {
  struct Case {
    WebviewUrl url;
    const char* resolved;  // nullptr: refused
  };
  const Case cases[] = {
      {WebviewUrl::application("https://chat.example.com/app?x=1"), "https://chat.example.com/app?x=1"},
      {WebviewUrl::application("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/"},
      {WebviewUrl::application("index.html"), "olto://localhost/index.html"},
      {WebviewUrl::application("/sub/page.html"), "olto://localhost/sub/page.html"},
      {WebviewUrl::application(""), "olto://localhost/"},
      {WebviewUrl::application("ftp://files.example.com/x"), "olto://localhost/ftp://files.example.com/x"},
      {WebviewUrl::external("https://chat.example.com/"), "https://chat.example.com/"},
      {WebviewUrl::external("about:blank"), "about:blank"},
      // Read as pages read them: a "%" that starts no escape stays as it is, and the engine
      // gets the standard serialization.
      {WebviewUrl::external("https://chat.example.com/#/search/50%off"), "https://chat.example.com/#/search/50%off"},
      {WebviewUrl::external("https://chat.example.com/a%00b?q=%FF%zz"), "https://chat.example.com/a%00b?q=%FF%zz"},
      {WebviewUrl::external("HTTPS://Chat.Example.COM:443/a b"), "https://chat.example.com/a%20b"},
      {WebviewUrl::application("https://chat.example.com/50%off"), "https://chat.example.com/50%off"},
      {WebviewUrl::external("no scheme here"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value);
    auto resolved = resolve_webview_url(c.url);
    if (!c.resolved) {
      EXPECT_FALSE(resolved.ok());
    } else {
      ASSERT_TRUE(resolved.ok()) << resolved.error();
      EXPECT_EQ(*resolved, c.resolved);
    }
  }
}

TEST(WebviewAddress, PackagedPagePathsStayInsideTheirFolder) {
  struct Case {
    const char* url_path;
    const char* resource;  // nullptr: refused
  };
  const Case cases[] = {
      {"/index.html", "/olto/dist/index.html"},
      {"/", "/olto/dist/index.html"},
      {"", "/olto/dist/index.html"},
      {"/docs/", "/olto/dist/docs/index.html"},
      {"/a//b.js", "/olto/dist/a/b.js"},
      {"/my%20page.html", "/olto/dist/my page.html"},
      {"/../assets/shell.json", nullptr},
      {"/%2e%2e/assets/shell.json", nullptr},
      {"/a/./b", nullptr},
      {"/a/%2E", nullptr},
      {"/a%5c..%5cb", nullptr},
      {"/bad%00name", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    auto resource = detail::asset_resource_path(c.url_path);
    if (!c.resource) {
      EXPECT_FALSE(resource.has_value()) << *resource;
    } else {
      ASSERT_TRUE(resource.has_value());
      EXPECT_EQ(*resource, c.resource);
    }
  }
}

TEST(WebviewAddress, OnlyHttpAndSocks5ProxiesAreTaken) {
  struct Case {
    const char* proxy;
    bool taken;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", true},   {"socks5://proxy.lan:1080", true}, {"HTTP://proxy.lan:3128", true},
      {"http://user:pw@proxy.lan:8080", true}, {"https://proxy.lan:3128", false}, {"socks4://proxy.lan", false},
      {"socks://proxy.lan", false},       {"http://", false},               {"proxy.lan:3128", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    auto uri = detail::engine_proxy_uri(c.proxy);
    EXPECT_EQ(uri.ok(), c.taken) << (uri.ok() ? *uri : uri.error());
    if (uri.ok()) {
      EXPECT_EQ(*uri, c.proxy);
    }
  }
  auto refused = detail::engine_proxy_uri("https://proxy.lan:3128");
  EXPECT_EQ(refused.error(),
            "unsupported proxy scheme 'https' in 'https://proxy.lan:3128': only http and socks5 proxies are supported");
}

}  // namespace
