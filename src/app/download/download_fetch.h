#pragma once
// The request side of a download: hop after hop until a final response, with the
// redirects followed here rather than by the HTTP client, so that every hop gets its own
// cookies and a referrer that can only shrink.
#include <optional>
#include <string>

#include "app/download/download.h"
#include "app/download/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

inline constexpr unsigned kMaxDownloadRedirects = 10;

// Sends GETs from `address` on, following 301, 302, 303, 307 and 308 answers that carry a
// Location, at most 10 of them, and returns the first other response (its status not yet
// checked). Errors: "Downloads require an HTTP(S) URL", the client's own text,
// "Download exceeded 10 redirects", "Invalid download redirect: {cause}".
Result<HttpResponse> fetch_following_redirects(HttpClient& client, DownloadContext& context, Url address,
                                               std::optional<std::string> referrer,
                                               const std::optional<std::string>& user_agent);

}  // namespace olto
