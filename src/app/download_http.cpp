/*
 * Holds header helpers and a blocking HTTP client over the driver thread. send queues a transfer
 * and waits for its final head, and next_chunk hands over buffered body pieces. The destructor
 * releases a transfer that has not finished. The client and the driver thread share each Transfer
 * through its mutex and condition variable.
 */
#include "app/download_http.h"

#include <algorithm>
#include <mutex>

#include "app/download_http_driver.h"

namespace olto {
namespace {

// ASCII-only case folding, and lengths must match: "Content-Type" equals "content-type".
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    // Rejects control bytes except tab, and DEL: "a\r\nb" fails, "a\tb" passes.
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// An invalid value changes nothing. A match keeps the first header's spelling and replaces its
// value; otherwise the header is appended.
bool http_header_insert(HttpHeaders& headers, std::string_view name, std::string value) {
  if (!is_valid_header_value(value)) return false;
  for (auto& header : headers) {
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

// Only tab and printable ASCII pass; any byte of 0x80 or above fails.
Result<std::string> http_header_text(std::string_view raw) {
  bool visible = std::all_of(raw.begin(), raw.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!visible) return make_error("failed to convert header to a str");
  return std::string(raw);
}

HttpResponse::HttpResponse(std::shared_ptr<http_detail::Transfer> transfer)
    : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

HttpResponse::~HttpResponse() {
  // A moved-from response holds no transfer.
  if (!transfer_) return;
  bool done;
  {
    std::lock_guard lock(transfer_->mutex);
    done = transfer_->done;
  }
  // A done transfer has already been dropped by the driver; an unfinished one is removed on the
  // driver thread.
  if (!done) transfer_->driver->release(transfer_);
}

long HttpResponse::status() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->status;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::lock_guard lock(transfer_->mutex);
  return http_header_find(transfer_->response_headers, name);
}

Result<std::optional<std::string_view>> HttpResponse::next_chunk() {
  http_detail::Transfer& transfer = *transfer_;
  std::unique_lock lock(transfer.mutex);
  // Wakes when body bytes are waiting or the transfer has ended.
  transfer.changed.wait(lock, [&] { return !transfer.filling.empty() || transfer.done; });
  if (!transfer.filling.empty()) {
    // Swap buffers: the transfer goes on filling the one this piece was written from.
    piece_.clear();
    piece_.swap(transfer.filling);
    // Only a transfer that on_body_bytes paused for a full buffer needs resuming.
    bool resume = std::exchange(transfer.paused, false);
    lock.unlock();
    if (resume) transfer.driver->resume(transfer_);
    // The view stays valid until the next call.
    return std::optional<std::string_view>(piece_);
  }
  // Once done and drained, a failure becomes an error and a clean end is an empty optional.
  if (transfer.failure) return make_error(*transfer.failure);
  return std::optional<std::string_view>();
}

Result<HttpResponse> HttpClient::send(const Url& url, const HttpHeaders& headers) {
  auto transfer = driver_->prepare(url, headers);
  if (!transfer) return Error{transfer.error()};
  std::shared_ptr<http_detail::Transfer> shared = std::move(transfer).value();
  driver_->add(shared);
  std::unique_lock lock(shared->mutex);
  // Blocks until the final head is published or the transfer ends without one.
  shared->changed.wait(lock, [&] { return shared->head_ready || shared->done; });
  if (!shared->head_ready) return make_error(shared->failure.value_or("no response"));
  lock.unlock();
  return HttpResponse(std::move(shared));
}

Result<HttpClient*> download_client() {
  static std::once_flag once;
  static Result<HttpClient*> client = make_error("");
  // The driver thread starts once. Every later call returns the same client or the same error.
  std::call_once(once, [] {
    auto driver = http_detail::Driver::start();
    if (driver) {
      client = new HttpClient(**driver);
    } else {
      client = make_error("Failed to build download HTTP client: " + driver.error());
    }
  });
  return client;
}

}  // namespace olto
