#include "app/download_http_driver.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

namespace olto::http_detail {
namespace {

// How much body a transfer gathers before it waits for its reader: one piece is being
// written to disk while the next fills, so a download holds about two of these.
constexpr std::size_t kPieceBytes = 1 << 20;
// libcurl's own receive buffer per transfer.
constexpr long kReceiveBufferBytes = 512 * 1024;
// The driver wakes at least this often even when nothing happens (libcurl shortens it
// whenever one of its own timers is due).
constexpr int kIdlePollMs = 60'000;

std::string curl_failure(const Transfer& transfer, CURLcode code) {
  if (transfer.error_buffer[0] != '\0') return transfer.error_buffer;
  return curl_easy_strerror(code);
}

// After the blank line that ends a final (not 1xx) response head: the head is complete.
void publish_head(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return;  // an interim response; the real head follows
  HttpHeaders headers;
  curl_header* previous = nullptr;
  while (curl_header* header = curl_easy_nextheader(transfer.easy, CURLH_HEADER, -1, previous)) {
    headers.push_back({header->name, header->value});
    previous = header;
  }
  std::lock_guard lock(transfer.mutex);
  transfer.status = status;
  transfer.response_headers = std::move(headers);
  transfer.head_ready = true;
  transfer.changed.notify_all();
}

size_t on_header_line(char* data, size_t, size_t length, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") publish_head(transfer);
  return length;
}

size_t on_body_bytes(char* data, size_t, size_t length, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::lock_guard lock(transfer.mutex);
  if (!transfer.filling.empty() && transfer.filling.size() + length > kPieceBytes) {
    // The reader has not taken the last piece yet: libcurl keeps these bytes and stops
    // reading from the socket until the reader resumes the transfer.
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.filling.append(data, length);
  transfer.changed.notify_all();
  return length;
}

// libcurl reads every proxy variable but the upper-case HTTP_PROXY (a guard for CGI
// programs, where a request header can set it). A desktop program has no such request
// headers, and our users set HTTP_PROXY as much as http_proxy, so we pass it on ourselves.
// NO_PROXY still applies to it.
void apply_upper_case_http_proxy(CURL* easy, const Url& url) {
  if (url.scheme() != "http" || std::getenv("http_proxy")) return;
  const char* proxy = std::getenv("HTTP_PROXY");
  if (proxy && *proxy) curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
}

}  // namespace

Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  curl_slist_free_all(request_headers);
}

Result<Driver*> Driver::start() {
  CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return make_error(curl_easy_strerror(init));
  CURLM* multi = curl_multi_init();
  if (!multi) return make_error("libcurl could not create a transfer pool");
  auto* driver = new Driver(multi);
  std::thread([driver] {
    pthread_setname_np(pthread_self(), "olto-downloads");
    driver->run();
  }).detach();
  return driver;
}

Result<std::shared_ptr<Transfer>> Driver::prepare(const Url& url, const HttpHeaders& headers) {
  auto transfer = std::make_shared<Transfer>();
  transfer->driver = this;
  transfer->easy = curl_easy_init();
  if (!transfer->easy) return make_error("libcurl could not create a request");
  transfer->filling.reserve(kPieceBytes);
  for (const auto& header : headers) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(transfer->request_headers, line.c_str());
    if (!grown) return make_error("out of memory for request headers");
    transfer->request_headers = grown;
  }
  CURL* easy = transfer->easy;
  std::string address = url.href();
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  // Downloads have no time-outs. libcurl gives up connecting after 300 s unless told
  // otherwise, and the longest it accepts is INT_MAX ms (24 days): the system's own TCP
  // limits end a dead connection attempt long before that.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers);
  // The head of a proxy's CONNECT answer is not the server's response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Signals are process-wide; the threaded resolver needs none.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  apply_upper_case_http_proxy(easy, url);
  return transfer;
}

void Driver::add(std::shared_ptr<Transfer> transfer) { queue(Order::add, std::move(transfer)); }
void Driver::resume(std::shared_ptr<Transfer> transfer) { queue(Order::resume, std::move(transfer)); }
void Driver::release(std::shared_ptr<Transfer> transfer) { queue(Order::release, std::move(transfer)); }

void Driver::queue(Order order, std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(queue_mutex_);
    requests_.push_back({order, std::move(transfer)});
  }
  curl_multi_wakeup(multi_);
}

void Driver::run() {
  std::vector<Request> requests;
  for (;;) {
    {
      std::lock_guard lock(queue_mutex_);
      requests.swap(requests_);
    }
    for (const auto& request : requests) carry_out(request);
    requests.clear();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      finish(*transfer, message->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, kIdlePollMs, nullptr);
  }
}

void Driver::carry_out(const Request& request) {
  Transfer& transfer = *request.transfer;
  switch (request.order) {
    case Order::add:
      if (CURLMcode code = curl_multi_add_handle(multi_, transfer.easy); code != CURLM_OK) {
        std::lock_guard lock(transfer.mutex);
        transfer.failure = curl_multi_strerror(code);
        transfer.done = true;
        transfer.changed.notify_all();
        return;
      }
      active_.push_back(request.transfer);
      return;
    case Order::resume:
      // May hand the held bytes to on_body_bytes before it returns.
      if (transfer.easy) curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
      return;
    case Order::release:
      drop(transfer);
      return;
  }
}

void Driver::finish(Transfer& transfer, CURLcode result) {
  {
    std::lock_guard lock(transfer.mutex);
    if (result != CURLE_OK) {
      transfer.failure = curl_failure(transfer, result);
    } else if (!transfer.head_ready) {
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
      transfer.head_ready = true;
    }
    transfer.done = true;
    transfer.changed.notify_all();
  }
  drop(transfer);
}

void Driver::drop(Transfer& transfer) {
  auto it =
      std::find_if(active_.begin(), active_.end(), [&](const auto& held) { return held.get() == &transfer; });
  if (it == active_.end()) return;  // already finished
  curl_multi_remove_handle(multi_, transfer.easy);
  curl_easy_cleanup(transfer.easy);
  transfer.easy = nullptr;
  curl_slist_free_all(transfer.request_headers);
  transfer.request_headers = nullptr;
  active_.erase(it);  // may destroy the transfer: nothing after this
}

}  // namespace olto::http_detail
