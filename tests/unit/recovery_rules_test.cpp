/*
 * Tests three things: the reload limiter, the choice of which load errors get the offline page,
 * and the offline page's markup. CrashLog::should_reload is fed times from its own Clock.
 * shows_offline_page takes an error domain, code and address. offline_page_html takes a host and a
 * language flag and returns a full HTML document.
 */
#include "app/recovery.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using olto::CrashLog;

TEST(CrashLog, AtMostTwoReloadsInAnySixtySeconds) {
  CrashLog log;
  // Times are built from the clock's epoch, so the sequence does not depend on the real clock.
  auto t0 = CrashLog::Clock::time_point{} + 1000s;
  EXPECT_TRUE(log.should_reload(t0));
  EXPECT_TRUE(log.should_reload(t0 + 10s));
  EXPECT_FALSE(log.should_reload(t0 + 20s));  // refused reloads are not recorded...
  // At 59.999 s the first reload still counts, so the two reloads at t0 and t0+10s still fill the
  // window.
  EXPECT_FALSE(log.should_reload(t0 + 59s + 999ms));
  // At 61 s only the reload at t0 has left the window; the one at t0+10s remains, so one more fits
  // and the next, at 62 s, is refused.
  EXPECT_TRUE(log.should_reload(t0 + 61s));   // ...so the first reload ages out alone
  EXPECT_FALSE(log.should_reload(t0 + 62s));
  EXPECT_TRUE(log.should_reload(t0 + 200s));
  // By 200 s every earlier reload has aged out, so two reloads at the same instant both pass and
  // fill the window again.
  EXPECT_TRUE(log.should_reload(t0 + 200s));
  // A clock reading older than the log counts as no time passed.
  EXPECT_FALSE(log.should_reload(t0));
}

TEST(OfflinePageRule, WhatStaysWithTheEngine) {
  struct Case {
    GQuark domain;
    int code;
    const char* uri;
    bool offline;
  };
  // Cancellation, policy and plugin errors stay with the engine, while transport, connection and
  // name-lookup failures show the offline page. Only the exact text about:blank is excepted; an
  // empty address is not.
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "https://chat.example/", false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, "https://chat.example/", true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, "https://chat.example/", false},
      {WEBKIT_POLICY_ERROR, 12345, "https://chat.example/", false},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, "https://chat.example/", false},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "http://127.0.0.1:1/", true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "https://no-such-host.example:8443/x", true},
      {G_IO_ERROR, G_IO_ERROR_FAILED, "about:blank", false},
      {G_IO_ERROR, G_IO_ERROR_FAILED, "About:blank", true},  // the test is case-sensitive
      {G_IO_ERROR, G_IO_ERROR_FAILED, "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(olto::shows_offline_page(c.domain, c.code, c.uri), c.offline)
        << g_quark_to_string(c.domain) << " " << c.code << " " << c.uri;
  }
}

TEST(OfflinePage, TextsAndHostInBothLanguages) {
  std::string english = olto::offline_page_html("chat.example.com", false);
  EXPECT_EQ(english.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(english.find("<title>Can't open this page</title>"), std::string::npos);
  EXPECT_NE(english.find("<h1>Can't open this page</h1>"), std::string::npos);
  EXPECT_NE(english.find("<p>Check your network, then try again.</p>"), std::string::npos);
  EXPECT_NE(english.find("<p class=\"host\">chat.example.com</p>"), std::string::npos);
  EXPECT_NE(english.find("<button onclick=\"location.reload()\">Try Again</button>"), std::string::npos);
  // The page's only action is the inline onclick, and no script element may appear.
  EXPECT_EQ(english.find("<script"), std::string::npos);

  // An empty host still yields the host paragraph, just with nothing in it.
  std::string chinese = olto::offline_page_html("", true);
  EXPECT_NE(chinese.find("<h1>无法打开此页面</h1>"), std::string::npos);
  EXPECT_NE(chinese.find("<p>检查网络后再试一次</p>"), std::string::npos);
  EXPECT_NE(chinese.find("<p class=\"host\"></p>"), std::string::npos);
  EXPECT_NE(chinese.find(">重试</button>"), std::string::npos);
}

TEST(OfflinePage, AHostWithMarkupStaysText) {
  // The host is HTML-escaped, ampersand included, so an entity that is already escaped gets
  // escaped again.
  EXPECT_NE(olto::offline_page_html("a&b", false).find(">a&amp;b</p>"), std::string::npos);
  std::string page = olto::offline_page_html("<img src=x onerror=alert(1)>&amp;", false);
  EXPECT_NE(page.find(">&lt;img src=x onerror=alert(1)&gt;&amp;amp;</p>"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // A host that looks like a template field is not filled in again.
  EXPECT_NE(olto::offline_page_html("{{button}}", false).find(">{{button}}</p>"), std::string::npos);
}

}  // namespace
