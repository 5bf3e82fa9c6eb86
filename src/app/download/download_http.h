#pragma once
// The HTTP client of the download command: one libcurl client for the whole process,
// built on first use, that sends GET requests with exactly the headers it is given and
// streams the body out piece by piece. One thread runs every transfer; its DNS cache, TLS
// sessions and idle connections are shared by all downloads.
//
// Its settings are libcurl's defaults apart from what downloads need: it follows no
// redirects and adds no Referer (the download command does both itself, under its own
// rules), keeps no cookies, sends no User-Agent of its own and has no time-outs (neither
// on connecting nor on the transfer); TLS servers are verified against the system's bundle
// of public root certificates (libcurl's compiled-in CA bundle); proxies come from the environment
// (ALL_PROXY, HTTP_PROXY, HTTPS_PROXY, NO_PROXY and their lower-case forms). The
// configured proxy and certificate switches of the windows do not apply here.
#include <functional>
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
class Driver;
class Exchange;
}  // namespace http_detail

// How a body ended early: in the sink (the disk) or in the transfer (the network).
struct BodyFailure {
  std::string text;  // the sink's own text, or libcurl's
  bool in_sink = false;
};

// Takes one piece of a body (up to 256 KiB, as it arrived); an error stops the transfer.
using BodySink = std::function<Status(std::string_view piece)>;
// Called once when a body has ended: nothing when it came whole, else why not.
using BodyEnd = std::function<void(std::optional<BodyFailure>)>;

// One response: its head at once, its body when streamed. Copies share one transfer; when
// the last copy goes before the body is streamed, the rest is released unread.
class HttpResponse {
 public:
  explicit HttpResponse(std::shared_ptr<http_detail::Exchange> exchange) : exchange_(std::move(exchange)) {}

  long status() const;
  // The first header of that name as it came, raw bytes.
  std::optional<std::string> header(std::string_view name) const;

  // Streams the body into `sink`, then calls `on_end`. Both run on the client's transfer
  // thread, which moves every download's bytes: they must be short (a write of one piece
  // to a file is; waiting for another thread is not). Nothing more is read from this
  // transfer's socket while `sink` runs, so a body never sits whole in memory. Once only.
  void stream_body(BodySink sink, BodyEnd on_end) const;

 private:
  std::shared_ptr<http_detail::Exchange> exchange_;
};

// Called once per request with the response head, or the client's error text.
using ResponseHandler = std::function<void(Result<HttpResponse>)>;

class HttpClient {
 public:
  explicit HttpClient(http_detail::Driver& driver) : driver_(&driver) {}

  // GETs `url` with `headers` (beside the ones HTTP itself needs) and returns at once;
  // `on_response` runs on the transfer thread when the head is in or the request failed
  // (libcurl's texts, e.g. "Failed to connect to ..."). It must be short, as the body
  // sink. Any number of requests may wait at once; none of them holds a thread.
  void send(const Url& url, const HttpHeaders& headers, ResponseHandler on_response);

 private:
  http_detail::Driver* driver_;
};

// The shared client, built on the first call (concurrent first callers wait for it). A
// failed build is kept: every call then returns the same
// "Failed to build download HTTP client: ..." text, and building is not tried again.
Result<HttpClient*> download_client();

// For the program's exit: stops every transfer for good, so that no transfer writes on, or
// uses libcurl and its TLS library while the process tears them down. Waits at most a
// second for the transfer thread (a write to a stuck disk may hold it). Nothing to do when
// no download has run.
void halt_downloads();

}  // namespace olto
