/*
 * Keeps a window from staying blank after a failed load or after its web process ends. Load
 * failures that pass shows_offline_page go straight to show_offline_page. Web-process ends go
 * first through one process-wide CrashLog, which allows a plain reload at most kReloadsPerWindow
 * times per kCrashWindow; past that limit they also get the offline page. show_offline_page fills
 * the embedded template with localized texts and the escaped host, then loads it as alternate HTML
 * under the failed address.
 */
#include "app/recovery.h"

#include "app/ui_language.h"
#include "shell/resources.h"
#include "shell/webview.h"
#include "util/log.h"
#include "util/url.h"

namespace olto {
namespace {

constexpr auto kCrashWindow = std::chrono::seconds(60);
constexpr std::size_t kReloadsPerWindow = 2;

// The texts that go into the {{heading}}, {{message}} and {{button}} tokens of the offline
// template.
struct OfflineTexts {
  const char* heading;
  const char* message;
  const char* button;
};

constexpr OfflineTexts kEnglish{"Can't open this page", "Check your network, then try again.", "Try Again"};
constexpr OfflineTexts kChinese{"无法打开此页面", "检查网络后再试一次", "重试"};

// Only element content holds the host, so these three are all that need escaping.
std::string escape_host(std::string_view host) {
  std::string out;
  for (char c : host) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Replaces each "{{name}}" of the template in one pass over the template, so that a value
// holding such a token is never filled in again.
std::string fill_template(std::string_view text, const OfflineTexts& texts, const std::string& host) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find("{{", at);
    std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
    // If no "{{" is left, or a "{{" has no later "}}", the loop stops and the rest is copied
    // unchanged. For example, "a{{x" comes out as "a{{x".
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    std::string_view name = text.substr(open + 2, close - open - 2);
    if (name == "heading") out += texts.heading;
    else if (name == "message") out += texts.message;
    else if (name == "button") out += texts.button;
    else if (name == "host") out += host;
    else out.append(text.substr(open, close + 2 - open));
    at = close + 2;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::string host_of(std::string_view uri) {
  auto url = url_parse(uri);
  // An address that does not parse gives an empty host, so the page names no host.
  return url ? url->hostname() : std::string();
}

}  // namespace

bool CrashLog::should_reload(Clock::time_point now) {
  std::erase_if(reloads_, [&](Clock::time_point t) {
    // A time later than `now` counts as zero seconds old and is kept. Example: with reloads at 0 s
    // and 30 s, at 50 s both stay, the size is 2 and no reload happens; at 61 s the first is
    // dropped and the reload is allowed.
    auto elapsed = t > now ? Clock::duration::zero() : now - t;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= kCrashWindow;
  });
  if (reloads_.size() >= kReloadsPerWindow) return false;
  reloads_.push_back(now);
  return true;
}

bool should_reload_after_crash() {
  static CrashLog log;
  return log.should_reload(CrashLog::Clock::now());
}

bool shows_offline_page(GQuark domain, int code, std::string_view failing_uri) {
  if (domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) return false;
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR) return false;
  return !failing_uri.starts_with("about:");
}

std::string offline_page_html(std::string_view host, bool chinese) {
  // Read once per process. A missing asset is logged once and replaced by a minimal template that
  // has no button.
  static const std::string page_template = [] {
    auto text = shell::embedded_text("/olto/assets/offline.html");
    if (!text) log_line("The offline page is missing from this build: " + text.error());
    return text ? *text : std::string("<h1>{{heading}}</h1><p>{{message}}</p><p>{{host}}</p>");
  }();
  return fill_template(page_template, chinese ? kChinese : kEnglish, escape_host(host));
}

void show_offline_page(WebKitWebView* view, const std::string& uri) {
  // Any language other than English, Simplified or Traditional, gets the kChinese texts.
  std::string html = offline_page_html(host_of(uri), detect_ui_language() != UiLanguage::English);
  // The failed address is the page's base too: without one the engine files the page
  // under about:blank, and "Try Again" (location.reload()) would reload that instead.
  const char* base = uri.empty() ? nullptr : uri.c_str();
  shell::webview_native_load_alternate_html(view, html, uri, base);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer) {
  std::string uri = failing_uri ? failing_uri : "";
  // TRUE stops further handlers, so the engine's own error page is not shown; FALSE leaves the
  // failure to the engine.
  if (!error || !shows_offline_page(error->domain, error->code, uri)) return FALSE;
  show_offline_page(view, uri);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  recover_after_web_process_end(view);
}

void recover_after_web_process_end(WebKitWebView* view) {
  if (should_reload_after_crash()) {
    shell::webview_native_reload(view);
    return;
  }
  // The view may have no address yet; an empty string then loads the page without a base.
  const char* current = webkit_web_view_get_uri(view);
  show_offline_page(view, current ? current : "");
}

}  // namespace olto
