#pragma once
// The headers of a download request: the webview's cookies for the address, the page's user
// agent, and a referrer under the strict-origin-when-cross-origin rule. Each is left out,
// silently, when it cannot be sent as it is.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/download/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

// Name and value pairs, in the order the cookie store gives them.
using DownloadCookies = std::vector<std::pair<std::string, std::string>>;

// The sending page's address as the first referrer, but only when it is same-origin with
// what its window really shows (an http or https address): a page cannot claim to be
// another site. Credentials and fragment are still in the result; the headers drop them.
std::optional<std::string> same_origin_referrer(const std::optional<std::string>& page_url,
                                                const std::optional<Url>& window_url);

// "a=1; b=2" from the cookies read for the request's address; none when the read failed,
// there are none, or the text is no valid header value.
std::optional<std::string> build_cookie_header(const Result<DownloadCookies>& cookies);

// Cookie, User-Agent and Referer, in that order, each when given and valid. The Referer is
// the whole referrer without credentials and fragment within one origin, its origin and
// "/" across origins, and nothing from https to http or for schemes other than http(s).
HttpHeaders build_download_headers(const std::optional<std::string>& cookie,
                                   const std::optional<std::string>& user_agent,
                                   const std::optional<std::string>& referrer, const Url& hop);

}  // namespace olto
