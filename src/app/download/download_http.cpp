/*
 * Header helpers shared by the download code, the HttpResponse and HttpClient front ends that pass
 * work to the transfer driver, and the process-wide client built once. Requests reach the driver's
 * thread by post, responses come back through the transfer, and halt_downloads reaches the driver
 * through the pointer kept when it was built.
 */
#include "app/download/download_http.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "app/download/download_http_transfer.h"

namespace olto {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // ASCII-only case folding; std::equal with four iterators makes names of different lengths
    // unequal.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool http_header_insert(HttpHeaders& headers, std::string_view name, std::string value) {
  if (!is_valid_header_value(value)) return false;
  for (auto& header : headers) {
    // A repeated name replaces the value in place, keeping the first position and the first
    // spelling of the name.
    if (same_name(header.name, name)) {
      header.value = std::move(value);
      return true;
    }
  }
  headers.push_back({std::string(name), std::move(value)});
  return true;
}

std::optional<std::string> http_header_find(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.name, name)) return header.value;
  }
  return std::nullopt;
}

Result<std::string> http_header_text(std::string_view raw) {
  // Stricter than is_valid_header_value: bytes from 0x80 up fail here too.
  bool visible = std::all_of(raw.begin(), raw.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!visible) return make_error("failed to convert header to a str");
  return std::string(raw);
}

long HttpResponse::status() const { return exchange_->transfer().status(); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return http_header_find(exchange_->transfer().headers(), name);
}

void HttpResponse::stream_body(BodySink sink, BodyEnd on_end) const {
  exchange_->stream(std::move(sink), std::move(on_end));
}

void HttpClient::send(const Url& url, const HttpHeaders& headers, ResponseHandler on_response) {
  auto transfer = http_detail::Transfer::make(*driver_, url, headers, on_response);
  if (!transfer) {
    // A request that cannot be built still answers on the transfer thread, never inside send.
    driver_->post([on_response = std::move(on_response), error = transfer.error()] { on_response(make_error(error)); });
    return;
  }
  driver_->post([driver = driver_, transfer = std::move(transfer).value()] { driver->add(transfer); });
}

namespace {
// Read by halt_downloads on any thread without touching the once flag; null until a driver has
// been built.
std::atomic<http_detail::Driver*> built_driver{nullptr};
}  // namespace

Result<HttpClient*> download_client() {
  static std::once_flag once;
  static Result<HttpClient*> client = make_error("");
  std::call_once(once, [] {
    auto driver = http_detail::Driver::create();
    if (driver) {
      built_driver = *driver;
      // The client is never freed; it lasts until the process ends.
      client = new HttpClient(**driver);
    } else {
      client = make_error("Failed to build download HTTP client: " + driver.error());
    }
  });
  return client;
}

void halt_downloads() {
  if (auto* driver = built_driver.load()) driver->halt(std::chrono::seconds(1));
}

}  // namespace olto
