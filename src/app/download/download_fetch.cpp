#include "app/download/download_fetch.h"

namespace olto {
namespace {

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<HttpResponse> fetch_following_redirects(HttpClient& client, DownloadContext& context, Url address,
                                               std::optional<std::string> referrer,
                                               const std::optional<std::string>& user_agent) {
  for (unsigned redirects = 0;; ++redirects) {
    // Checked on every hop: a redirect must not lead to file:, data: or any other scheme.
    if (url_scheme(address) != "http" && url_scheme(address) != "https") {
      return make_error("Downloads require an HTTP(S) URL");
    }
    // Cookies are read afresh for each hop's own address, as the webview would send them.
    HttpHeaders headers = build_download_headers(build_cookie_header(context.cookies_for(address)),
                                                 user_agent, referrer, address);
    // What this hop sent is all the next one may send: whole address, origin, then nothing.
    referrer = http_header_find(headers, "Referer");

    auto response = client.send(address, headers);
    if (!response) return response;
    std::optional<std::string> location;
    if (is_followed_redirect(response->status())) location = response->header("Location");
    if (!location) return response;

    if (redirects == kMaxDownloadRedirects) {
      return make_error("Download exceeded " + std::to_string(kMaxDownloadRedirects) + " redirects");
    }
    auto text = http_header_text(*location);
    if (!text) return make_error("Invalid download redirect: " + text.error());
    auto next = url_join(address, *text);
    if (!next) return make_error("Invalid download redirect: " + next.error());
    address = std::move(next).value();
    // `response` is dropped here, its body unread.
  }
}

}  // namespace olto
