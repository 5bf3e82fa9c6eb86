#pragma once
// The HTTP client of the download command: one libcurl client for the whole process,
// built on first use, that sends GET requests with exactly the headers it is given and
// hands the body out piece by piece. Its DNS cache, TLS sessions and idle connections are
// shared by all downloads.
//
// Its settings are libcurl's defaults apart from what downloads need: it follows no
// redirects and adds no Referer (the download command does both itself, under its own
// rules), keeps no cookies, sends no User-Agent of its own and has no time-outs (neither
// on connecting nor on the transfer); TLS servers are verified against the system's bundle of public root
// certificates (libcurl's compiled-in CA bundle); proxies come from the environment
// (ALL_PROXY, HTTP_PROXY, HTTPS_PROXY, NO_PROXY and their lower-case forms). The
// configured proxy and certificate switches of the windows do not apply here.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/url.h"

namespace olto {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A request's own headers, in the order they were inserted, each name at most once.
using HttpHeaders = std::vector<HttpHeader>;

// A text may stand as a header value when it has no byte below 0x20 but tab, and no 0x7F
// (bytes from 0x80 up are allowed).
bool is_valid_header_value(std::string_view value);

// Puts `value` under `name`, replacing an earlier value of that name; an invalid value is
// left out (and an earlier one stays). Returns whether it was put in.
bool http_header_insert(HttpHeaders& headers, std::string_view name, std::string value);

// The value under `name` (ASCII letters in any case), if any.
std::optional<std::string> http_header_find(const HttpHeaders& headers, std::string_view name);

// A header value as text: only visible ASCII and tab convert; anything else fails with
// "failed to convert header to a str".
Result<std::string> http_header_text(std::string_view raw);

namespace http_detail {
class Pool;
class Transfer;
}  // namespace http_detail

// One response: its head at once, its body on request. Dropping it before the end of the
// body releases the rest unread. One thread at a time may use it.
class HttpResponse {
 public:
  explicit HttpResponse(std::unique_ptr<http_detail::Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;
  // The first header of that name as it came, raw bytes.
  std::optional<std::string> header(std::string_view name) const;

  // The next piece of the body, valid until the next call; none at the end of the body; an
  // error (libcurl's text) when the transfer broke off. Pieces are handed out as they
  // arrive (up to 256 KiB each), and nothing more is read from the network until the next
  // call, so a body never sits whole in memory.
  Result<std::optional<std::string_view>> next_chunk();

 private:
  std::unique_ptr<http_detail::Transfer> transfer_;
};

class HttpClient {
 public:
  explicit HttpClient(http_detail::Pool& pool) : pool_(&pool) {}

  // GETs `url` with `headers` (beside the ones HTTP itself needs) and waits for the
  // response head. Errors are libcurl's texts, e.g. "Failed to connect to ...". Any number
  // of threads may send at once; each request runs on the thread that sends and reads it.
  Result<HttpResponse> send(const Url& url, const HttpHeaders& headers);

 private:
  http_detail::Pool* pool_;
};

// The shared client, built on the first call (concurrent first callers wait for it). A
// failed build is kept: every call then returns the same
// "Failed to build download HTTP client: ..." text, and building is not tried again.
Result<HttpClient*> download_client();

}  // namespace olto
