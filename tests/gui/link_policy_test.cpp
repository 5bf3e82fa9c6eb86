// The link policy's and sign-in detection's rules, run as the page scripts in a real
// webview: root domains (an IP address is a site of its own), the internal-address matcher,
// which addresses and popup windows belong to a sign-in, and the raw-address tests of the
// event script.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

const char* kConfiguredUrl = "https://chat.example.com/app";

// Writes down the page's console errors and logs.
const char* kConsoleWatcher = R"(<script>
window.logged = { error: [], log: [] };
for (const kind of ['error', 'log']) {
  const original = console[kind];
  console[kind] = (...args) => { window.logged[kind].push(args.map(String).join(' ')); original(...args); };
}
</script>)";

class LinkPolicy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<PageServer>("127.0.0.1");
    server_->add("/page", std::string("<!doctype html><title>page</title>") + kConsoleWatcher + "<p>page</p>");
    window_ = std::make_unique<ScriptWindow>(ScriptWindowOptions{
        {{"url", kConfiguredUrl}, {"url_type", "web"}}});
    ASSERT_TRUE(window_->load(server_->url("/page")));
  }
  static void TearDownTestSuite() {
    window_.reset();
    server_.reset();
  }

  static json page(const std::string& body) { return page_answer(window_->view(), body); }

  static std::unique_ptr<PageServer> server_;
  static std::unique_ptr<ScriptWindow> window_;
};

std::unique_ptr<PageServer> LinkPolicy::server_;
std::unique_ptr<ScriptWindow> LinkPolicy::window_;

TEST_F(LinkPolicy, RootDomainsKeepTheRegisteredPartAndWholeIpAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"chat.example.com", "example.com"},
      {"a.b.Example.COM", "example.com"},
      {"example.com.", "example.com"},  // a trailing dot of a longer host is ignored
      {"news.bbc.co.uk", "bbc.co.uk"},  // under a multi-part suffix: three labels
      {"co.uk", "co.uk"},               // the suffix alone stays two labels
      {"me.github.io", "me.github.io"},
      {"localhost", "localhost"},
      {"localhost.", "localhost."},  // one label stays whole, its dot included
      {"", ""},
      // IP addresses are whole: sharing the last two numbers makes no common site.
      {"10.0.0.1", "10.0.0.1"},
      {"192.168.0.1", "192.168.0.1"},
      {"127.0.0.1", "127.0.0.1"},
      {"[::1]", "[::1]"},
      {"[2001:db8::1]", "[2001:db8::1]"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
  };
  for (const auto& [host, root] : cases) {
    EXPECT_EQ(page("return getRootDomain(" + json(host).dump() + ");"), json(root)) << host;
  }
  EXPECT_EQ(page("return MULTI_PART_PUBLIC_SUFFIXES.length;"), json(20));
}

TEST_F(LinkPolicy, TheInternalMatcherUsesThePatternElseTheSiteOfTheBase) {
  struct Case {
    const char* pattern;
    const char* url;
    const char* base;  // nullptr: none
    bool internal;
  };
  const Case cases[] = {
      {"", "https://chat.example.com/x", "https://chat.example.com/", true},
      {"", "https://cdn.example.com/x", "https://chat.example.com/", true},  // a subdomain
      {"", "https://example.org/x", "https://chat.example.com/", false},
      {"", "https://a.bbc.co.uk/", "https://b.bbc.co.uk/", true},
      {"", "https://a.co.uk/", "https://b.co.uk/", false},
      {"", "http://10.0.0.1/", "http://192.168.0.1/", false},
      {"", "http://127.0.0.1:1/", "http://127.0.0.1:2/", true},  // the port plays no part
      {"", "http://[::1]:1/", "http://[::2]:1/", false},
      {"", "/relative", "https://chat.example.com/", false},
      {"", "https://chat.example.com/", nullptr, false},
      {"", "mailto:a@b.c", "about:blank", true},  // two hosts without a name are equal
      {"^https://chat\\.example\\.com/chat/", "https://chat.example.com/chat/1", "https://elsewhere.org/", true},
      {"^https://chat\\.example\\.com/chat/", "https://chat.example.com/settings", "https://chat.example.com/", false},
      {"example", "not an address, but an example", nullptr, true},
  };
  for (const auto& c : cases) {
    std::string base = c.base ? json(c.base).dump() : "undefined";
    EXPECT_EQ(page("return createInternalUrlMatcher(" + json(c.pattern).dump() + ")(" + json(c.url).dump() + ", " +
                   base + ");"),
              json(c.internal))
        << c.pattern << " " << c.url;
  }
}

TEST_F(LinkPolicy, AnInvalidPatternIsReportedOnceAndTheSiteRuleApplies) {
  EXPECT_EQ(page("window.logged.error.length = 0;"
                 "const first = createInternalUrlMatcher('([');"
                 "const second = createInternalUrlMatcher('([');"
                 "return [first('https://chat.example.com/x', 'https://chat.example.com/'),"
                 "        second('https://example.org/', 'https://chat.example.com/'),"
                 "        window.logged.error.length,"
                 "        window.logged.error[0].startsWith('[Olto] Invalid internal_url_regex pattern: SyntaxError')];"),
            json::parse("[true, false, 1, true]"));
}

TEST_F(LinkPolicy, SignInAddressesAreProvidersOrSignInPathsBackToThisSite) {
  struct Case {
    const char* url;
    bool sign_in;
  };
  // The page is on 127.0.0.1 and the configured address on example.com: both are this site.
  const Case cases[] = {
      {"https://accounts.google.com/anything", true},
      {"https://accounts.google.de/o/x", true},
      {"https://accounts.google.co.jp/", true},
      {"https://accounts.google.com.au/", true},
      {"https://accounts.google.example.com/", false},
      {"https://login.microsoftonline.com/common", true},
      {"https://acme.okta.com/", true},
      {"https://www.okta.com/", false},
      {"https://a.b.okta.com/", false},
      {"https://appleid.apple.com/auth/authorize", true},
      {"https://appleid.apple.com/account", false},
      {"https://www.facebook.com/v19.0/dialog/oauth?x=1", true},
      {"https://facebook.com/dialog/oauth", true},
      {"https://facebook.com/a/b/dialog/oauth", false},
      // A sign-in path on this site.
      {"https://chat.example.com/login", true},
      {"/auth/callback", true},
      {"https://chat.example.com/login-tips", false},
      // A sign-in path elsewhere needs a sign-in parameter or a return address to this site.
      {"https://idp.other.org/tenant/login", false},
      {"https://idp.other.org/tenant/login?Client_ID=", true},
      {"https://idp.other.org/oauth/authorize?next=https://chat.example.com/", true},
      {"https://idp.other.org/oauth/authorize?next=https%3A%2F%2Fchat.example.com%2Fback", true},
      {"https://idp.other.org/oauth/authorize?next=https%3A%2F%2Fevil.org%2F", false},
      {"https://idp.other.org/oauth/authorize?next=%E0%A4%A", false},
      {"https://idp.other.org/saml2/sso?x=1&RelayState=y", true},
      {"https://idp.other.org/adfs/ls?wtrealm=x", true},
      // Hosts are judged by name alone, never by the query.
      {"https://evil.org/?to=accounts.google.com", false},
      {"https://evil.org/page?client_id=1", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page("return isAuthLink(" + json(c.url).dump() + ");"), json(c.sign_in)) << c.url;
  }
  EXPECT_EQ(page("window.logged.log.length = 0; isAuthLink('https://acme.okta.com/'); return window.logged.log;"),
            json({"[Olto] OAuth URL detected: https://acme.okta.com/"}));
}

TEST_F(LinkPolicy, SignInPopupsAreNamedOrAddressedAsSignIns) {
  EXPECT_EQ(page("return [isAuthPopup('https://example.org/', 'login'), isAuthPopup('https://example.org/', 'Login'),"
                 " isAuthPopup('https://example.org/', 'AppleAuthentication'), isAuthPopup('https://acme.okta.com/', ''),"
                 " isAuthPopup(undefined, undefined)];"),
            json::parse("[true, false, true, true, false]"));
}

TEST_F(LinkPolicy, RawAddressTestsAndBlankPopupAddresses) {
  EXPECT_EQ(page("return [undefined, '', '  ', null, 'x', ' /a '].map((u) => normalizePopupUrl(u));"),
            json::parse(R"(["about:blank", "about:blank", "about:blank", null, "x", " /a "])"));
  EXPECT_EQ(page("return [' JavaScript:void(0)', '#top', '', 'https://x/#a', 42].map(shouldBypassOltoLinkHandling);"),
            json::parse("[true, true, false, false, false]"));
  EXPECT_EQ(page("return ['', ' About:Blank ', 'https://x/', undefined].map(canNavigateAuthUrl);"),
            json::parse("[false, false, true, false]"));
  EXPECT_EQ(page("return [isAppleAuthPopup('https://AppleID.apple.com/x', ''), isAppleAuthPopup('/x', 'AppleAuthentication'),"
                 " isAppleAuthPopup('https://apple.com/', ''), isAppleAuthPopup('http://[', '')];"),
            json::parse("[true, true, false, false]"));
}

}  // namespace
}  // namespace olto::test
