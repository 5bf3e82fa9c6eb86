/*
 * Builds the headers one download hop sends: the cookie text, the page's user agent and a Referer
 * trimmed for the hop's address, each dropped when it cannot be sent; same_origin_referrer decides
 * whether the page's address may be the first referrer.
 */
#include "app/download/download_headers.h"

namespace olto {
namespace {

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

std::optional<std::string> referer_value(const std::string& referrer, const Url& hop) {
  auto parsed = url_parse(referrer);
  if (!parsed) return std::nullopt;
  Url source = std::move(parsed).value();
  if (!is_web_scheme(url_scheme(source)) || !is_web_scheme(url_scheme(hop))) return std::nullopt;
  url_clear_credentials(source);
  url_set_fragment(source, std::nullopt);
  if (url_origin_eq(url_origin(source), url_origin(hop))) return source.href();
  if (url_scheme(source) == "https" && url_scheme(hop) == "http") return std::nullopt;
  return url_origin(source).serialize() + "/";
}

}  // namespace

std::optional<std::string> same_origin_referrer(const std::optional<std::string>& page_url,
                                                const std::optional<Url>& window_url) {
  if (!page_url || !window_url) return std::nullopt;
  auto page = url_parse(*page_url);
  if (!page) return std::nullopt;
  if (!is_web_scheme(url_scheme(*window_url))) return std::nullopt;
  if (!url_origin_eq(url_origin(*page), url_origin(*window_url))) return std::nullopt;
  return page->href();
}

std::optional<std::string> build_cookie_header(const Result<DownloadCookies>& cookies) {
  // A failed read and an empty list both mean no Cookie header; one bad byte in any cookie drops
  // the whole header, not only that cookie.
  if (!cookies || cookies->empty()) return std::nullopt;
  std::string text;
  for (const auto& [name, value] : *cookies) {
    if (!text.empty()) text += "; ";
    text += name + "=" + value;
  }
  if (!is_valid_header_value(text)) return std::nullopt;
  return text;
}

HttpHeaders build_download_headers(const std::optional<std::string>& cookie,
                                   const std::optional<std::string>& user_agent,
                                   const std::optional<std::string>& referrer, const Url& hop) {
  HttpHeaders headers;
  // http_header_insert leaves out an invalid value, so a bad user agent is skipped silently.
  if (cookie) http_header_insert(headers, "Cookie", *cookie);
  if (user_agent) http_header_insert(headers, "User-Agent", *user_agent);
  if (referrer) {
    if (auto value = referer_value(*referrer, hop)) http_header_insert(headers, "Referer", *value);
  }
  return headers;
}

}  // namespace olto
