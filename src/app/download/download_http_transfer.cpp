#include "app/download/download_http_transfer.h"

#include <climits>
#include <cstdlib>

namespace olto::http_detail {
namespace {

// How much body is gathered before it is handed out to be written. Large enough for few
// system calls; not larger, because writes of a megabyte and more meet the kernel's
// dirty-page throttling in long, uneven stalls (measured: half the throughput at times).
// Two of them (one filling, one being written) bound what a download holds.
constexpr std::size_t kPieceBytes = 256 * 1024;
// libcurl's receive buffer per transfer: one piece, so that one delivery never exceeds it.
constexpr long kReceiveBufferBytes = static_cast<long>(kPieceBytes);
// How many idle multi handles, with their open connections, the pool keeps.
constexpr std::size_t kIdleMultis = 4;
// The longest a poll waits before performing again (libcurl shortens it when one of its own
// timers is due).
constexpr int kPollMs = 1000;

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

Result<Pool*> Pool::create() {
  CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return make_error(curl_easy_strerror(init));
  CURLSH* share = curl_share_init();
  if (!share) return make_error("libcurl could not create a share object");
  auto* pool = new Pool(share);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, pool);
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode code = curl_share_setopt(share, CURLSHOPT_SHARE, data); code != CURLSHE_OK) {
      return make_error(curl_share_strerror(code));
    }
  }
  return pool;
}

void Pool::lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
  static_cast<Pool*>(pool)->share_locks_[data].lock();
}

void Pool::unlock(CURL*, curl_lock_data data, void* pool) {
  static_cast<Pool*>(pool)->share_locks_[data].unlock();
}

CURLM* Pool::take() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      CURLM* multi = idle_.back();
      idle_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void Pool::give_back(CURLM* multi) {
  {
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() < kIdleMultis) {
      idle_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

Result<std::unique_ptr<Transfer>> Transfer::start(Pool& pool, const Url& url, const HttpHeaders& headers) {
  CURL* easy = curl_easy_init();
  if (!easy) return make_error("libcurl could not create a request");
  CURLM* multi = pool.take();
  if (!multi) {
    curl_easy_cleanup(easy);
    return make_error("libcurl could not create a transfer");
  }
  auto transfer = std::make_unique<Transfer>(pool, multi, easy);
  for (const auto& header : headers) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(transfer->request_headers_, line.c_str());
    if (!grown) return make_error("out of memory for request headers");
    transfer->request_headers_ = grown;
  }
  std::string address = url.href();
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  // Downloads have no time-outs. libcurl gives up connecting after 300 s unless told
  // otherwise, and the longest it accepts is INT_MAX ms (24 days): the system's own TCP
  // limits end a dead connection attempt long before that.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers_);
  curl_easy_setopt(easy, CURLOPT_SHARE, pool.share());
  // The head of a proxy's CONNECT answer is not the server's response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Signals are process-wide; the threaded resolver needs none.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  apply_upper_case_http_proxy(easy, url);
  if (CURLMcode code = curl_multi_add_handle(multi, easy); code != CURLM_OK) {
    return make_error(curl_multi_strerror(code));
  }
  return transfer;
}

Transfer::~Transfer() {
  // An unfinished transfer's connection is closed; a finished one's stays with the multi
  // handle for the next request.
  curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_slist_free_all(request_headers_);
  pool_.give_back(multi_);
}

size_t Transfer::on_header_line(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  // The blank line after a head. An interim (1xx) head is followed by the real one.
  long status = 0;
  curl_easy_getinfo(transfer.easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;
  transfer.status_ = status;
  transfer.headers_.clear();
  curl_header* previous = nullptr;
  while (curl_header* header = curl_easy_nextheader(transfer.easy_, CURLH_HEADER, -1, previous)) {
    transfer.headers_.push_back({header->name, header->value});
    previous = header;
  }
  transfer.head_ready_ = true;
  return length;
}

size_t Transfer::on_body_bytes(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (!transfer.filling_.empty() && transfer.filling_.size() + length > kPieceBytes) {
    // A full piece is waiting to be handed out: libcurl keeps these bytes and stops reading
    // the socket until the transfer is resumed.
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.filling_.append(data, length);
  return length;
}

void Transfer::drive(const std::function<bool()>& ready) {
  while (!ready() && !done_) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
      failure_ = curl_multi_strerror(code);
      done_ = true;
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      done_ = true;
      if (CURLcode result = message->data.result; result != CURLE_OK) {
        failure_ = error_buffer_[0] != '\0' ? std::string(error_buffer_) : curl_easy_strerror(result);
      } else if (!head_ready_) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        head_ready_ = true;
      }
    }
    if (ready() || done_) return;
    curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
  }
}

Status Transfer::wait_for_head() {
  drive([this] { return head_ready_; });
  if (!head_ready_) return make_error(failure_.value_or("no response"));
  return ok_status();
}

Result<std::optional<std::string_view>> Transfer::next_piece() {
  if (filling_.empty()) {
    if (paused_) {
      paused_ = false;
      // May hand the held bytes to on_body_bytes before it returns.
      if (CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT); code != CURLE_OK) {
        return make_error(curl_easy_strerror(code));
      }
    }
    drive([this] { return !filling_.empty(); });
  }
  if (!filling_.empty()) {
    // Swap buffers: the next piece fills the one this piece was written from.
    piece_.clear();
    piece_.swap(filling_);
    return std::optional<std::string_view>(piece_);
  }
  if (failure_) return make_error(*failure_);
  return std::optional<std::string_view>();
}

}  // namespace olto::http_detail
