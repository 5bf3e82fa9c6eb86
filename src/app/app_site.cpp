/*
 * Decides which addresses belong to an app's own site: root_domain reduces a host to its
 * registrable part, is_app_site_address compares a record's pattern or configured host against an
 * address, is_app_site_page limits that to http(s) and to blobs made by such pages, and
 * has_sign_in_path spots sign-in paths by pattern.
 */
#include "app/app_site.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <regex>
#include <vector>

namespace olto {
namespace {

// The same list as MULTI_PART_PUBLIC_SUFFIXES of the link policy script.
constexpr std::array<std::string_view, 20> kMultiPartPublicSuffixes = {
    "co.uk", "org.uk", "ac.uk", "gov.uk", "com.au", "net.au", "org.au", "co.jp", "ne.jp", "or.jp",
    "co.nz", "com.br", "co.in", "com.cn", "co.kr", "com.tw", "co.za", "github.io", "netlify.app", "vercel.app"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only root_domain calls this, after lowering, so "0x" matches in lower case only; a bare "0x"
// also counts as a number.
bool is_number_label(const std::string& label) {
  static const std::regex number("^(?:\\d+|0x[0-9a-f]*)$");
  return std::regex_match(label, number);
}

std::string join(const std::vector<std::string>& pieces, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) out += (out.empty() ? "" : ".") + pieces[i];
  return out;
}

}  // namespace

std::string root_domain(std::string_view host_text) {
  std::string host = lower(host_text);
  if (host.empty()) return "";
  std::vector<std::string> pieces;
  // Splits on dots and drops empty labels, so "example.com." and "a..b" lose their stray dots.
  for (std::size_t start = 0; start <= host.size();) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string::npos) dot = host.size();
    if (dot > start) pieces.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  if (pieces.size() <= 1) return host;
  if (host.find(':') != std::string::npos || is_number_label(pieces.back())) return join(pieces, 0);
  std::string pair = join(pieces, pieces.size() - 2);
  bool multi_part = std::find(kMultiPartPublicSuffixes.begin(), kMultiPartPublicSuffixes.end(), pair) !=
                    kMultiPartPublicSuffixes.end();
  if (pieces.size() >= 3 && multi_part) return join(pieces, pieces.size() - 3);
  return pair;
}

bool is_app_site_address(const WindowConfig& record, const Url& address) {
  if (!record.internal_url_regex.empty()) {
    // A pattern that does not compile counts as none, as in the page.
    if (GRegex* pattern = g_regex_new(record.internal_url_regex.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr)) {
      std::string href = address.href();
      bool matched = g_regex_match(pattern, href.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
      g_regex_unref(pattern);
      return matched;
    }
  }
  auto site = url_parse(record.url);
  if (!site) return false;
  return address.hostname() == site->hostname() || root_domain(address.hostname()) == root_domain(site->hostname());
}

bool is_app_site_page(const WindowConfig& record, const Url& address) {
  if (address.scheme() == "blob") {
    // The origin that made it is the blob's address without "blob:".
    auto maker = url_parse(address.pathname());
    // A blob inside a blob is refused, so the recursion goes at most one level.
    return maker && maker->scheme() != "blob" && is_app_site_page(record, *maker);
  }
  return (address.scheme() == "http" || address.scheme() == "https") && is_app_site_address(record, address);
}

bool has_sign_in_path(const Url& address) {
  static const std::regex patterns[] = {
      std::regex("/(?:oauth2?|auth|authorize|signin|login|servicelogin)(?:/|$)"),
      std::regex("/saml2?/(sso|acs|login|metadata|consume|redirect|callback|continue)"),
      std::regex("/sso/(saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)"),
      std::regex("/adfs/ls\\b"),
  };
  // Lower-cased first, so "/OAuth2/authorize" matches; the first pattern needs a slash or the end
  // after the word, so "/loginpage" does not.
  std::string path = lower(address.pathname());
  return std::any_of(std::begin(patterns), std::end(patterns),
                     [&](const std::regex& pattern) { return std::regex_search(path, pattern); });
}

}  // namespace olto
