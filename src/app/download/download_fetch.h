#pragma once
// The request side of a download: hop after hop until a final response, with the
// redirects followed here rather than by the HTTP client, so that every hop gets its own
// cookies and a referrer that can only shrink.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/download/download.h"
#include "app/download/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

inline constexpr unsigned kMaxDownloadRedirects = 10;

// Sends GETs from `address` on, following 301, 302, 303, 307 and 308 answers that carry a
// Location, at most 10 of them, and hands `done` the first other response (its status not
// yet checked). Errors: "Downloads require an HTTP(S) URL", the client's own text,
// "Download exceeded 10 redirects", "Invalid download redirect: {cause}".
//
// Each hop reads the window's cookies on the blocking pool (the read waits for the main
// thread); waiting for a server holds no thread. `done` runs once, on the client's
// transfer thread or on the pool, and must be as short as an HTTP response handler.
void fetch_following_redirects(HttpClient& client, std::shared_ptr<DownloadContext> context, Url address,
                               std::optional<std::string> referrer, std::optional<std::string> user_agent,
                               ResponseHandler done);

}  // namespace olto
