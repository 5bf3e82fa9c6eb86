#include "app/download/download_http.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/download/download_http_transfer.h"

namespace olto {
namespace {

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
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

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

Result<std::string> http_header_text(std::string_view raw) {
  bool visible = std::all_of(raw.begin(), raw.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!visible) return make_error("failed to convert header to a str");
  return std::string(raw);
}

HttpResponse::HttpResponse(std::unique_ptr<http_detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status(); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return http_header_find(transfer_->headers(), name);
}

Result<std::optional<std::string_view>> HttpResponse::next_chunk() { return transfer_->next_piece(); }

Result<HttpResponse> HttpClient::send(const Url& url, const HttpHeaders& headers) {
  auto transfer = http_detail::Transfer::start(*pool_, url, headers);
  if (!transfer) return Error{transfer.error()};
  if (auto head = (*transfer)->wait_for_head(); !head) return Error{head.error()};
  return HttpResponse(std::move(transfer).value());
}

Result<HttpClient*> download_client() {
  static std::once_flag once;
  static Result<HttpClient*> client = make_error("");
  std::call_once(once, [] {
    auto pool = http_detail::Pool::create();
    if (pool) {
      client = new HttpClient(**pool);
    } else {
      client = make_error("Failed to build download HTTP client: " + pool.error());
    }
  });
  return client;
}

}  // namespace olto
