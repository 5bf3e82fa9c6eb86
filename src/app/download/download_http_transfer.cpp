#include "app/download/download_http_transfer.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <future>

#include "util/os_error.h"

namespace olto::http_detail {
namespace {

// The largest piece a sink is given: large enough for few system calls; not larger, because
// writes of a megabyte and more meet the kernel's dirty-page throttling in long, uneven
// stalls (measured: half the throughput at times).
constexpr std::size_t kPieceBytes = 256 * 1024;
// libcurl's receive buffer, one per transfer (libcurl 7 shares none): large while few
// transfers run, for few system calls in a fast download; small once many run, so that each
// costs little beside libcurl's own state (about 13 KiB a transfer).
constexpr long kRoomyReceiveBufferBytes = 256 * 1024;
constexpr long kSmallReceiveBufferBytes = 16 * 1024;
constexpr std::size_t kRoomyTransfers = 8;
// How many ready sockets one wake-up takes at most; the rest come with the next.
constexpr int kEventsPerWait = 64;

// libcurl reads every proxy variable but the upper-case HTTP_PROXY (a guard for CGI
// programs, where a request header can set it). A desktop program has no such request
// headers, and our users set HTTP_PROXY as much as http_proxy, so we pass it on ourselves.
// NO_PROXY still applies to it.
void apply_upper_case_http_proxy(CURL* easy, const Url& url) {
  if (url.scheme() != "http" || std::getenv("http_proxy")) return;
  const char* proxy = std::getenv("HTTP_PROXY");
  if (proxy && *proxy) curl().easy_setopt(easy, CURLOPT_PROXY, proxy);
}

std::string curl_text(const char* error_buffer, CURLcode result) {
  return error_buffer[0] != '\0' ? std::string(error_buffer) : curl().easy_strerror(result);
}

}  // namespace

Result<Driver*> Driver::create() {
  if (auto library = curl_library(); !library) return make_error(library.error());
  CURLcode init = curl().global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return make_error(curl().easy_strerror(init));
  CURLSH* share = curl().share_init();
  if (!share) return make_error("libcurl could not create a share object");
  // Only the transfer thread uses it, so it needs no locks.
  if (CURLSHcode code = curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION); code != CURLSHE_OK) {
    return make_error(curl().share_strerror(code));
  }
  CURLM* multi = curl().multi_init();
  if (!multi) return make_error("libcurl could not create a transfer set");
  int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return make_error(os_error_text(errno));
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return make_error(os_error_text(errno));
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd;
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake) != 0) return make_error(os_error_text(errno));

  auto* driver = new Driver(multi, share, epoll_fd, wake_fd);
  curl().multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Driver::on_socket);
  curl().multi_setopt(multi, CURLMOPT_SOCKETDATA, driver);
  curl().multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Driver::on_timer);
  curl().multi_setopt(multi, CURLMOPT_TIMERDATA, driver);
  std::thread thread([driver] { driver->run(); });
  driver->thread_id_ = thread.get_id();
  thread.detach();
  return driver;
}

Driver::Driver(CURLM* multi, CURLSH* share, int epoll_fd, int wake_fd)
    : multi_(multi), share_(share), epoll_fd_(epoll_fd), wake_fd_(wake_fd) {
  gathered_.reserve(kPieceBytes);
}

void Driver::post(std::function<void()> work) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
  }
  std::uint64_t one = 1;
  // Fails only when the counter is already far from zero, and then the loop wakes anyway.
  (void)!::write(wake_fd_, &one, sizeof one);
}

void Driver::halt(std::chrono::milliseconds patience) {
  auto halted = std::make_shared<std::promise<void>>();
  auto answered = halted->get_future();
  post([halted] {
    halted->set_value();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  answered.wait_for(patience);
}

void Driver::run_or_post(std::function<void()> work) {
  if (std::this_thread::get_id() == thread_id_) return work();
  post(std::move(work));
}

void Driver::add(const std::shared_ptr<Transfer>& transfer) {
  if (CURLMcode code = curl().multi_add_handle(multi_, transfer->easy()); code != CURLM_OK) {
    transfer->finished(CURLE_FAILED_INIT);
    return;
  }
  transfers_[transfer->easy()] = transfer;
  running_ = transfers_.size();
}

void Driver::remove(Transfer& transfer) {
  if (gathered_for_ == &transfer) hand_over_gathered();
  // An unfinished transfer's connection is closed; a finished one's stays open for the
  // next request.
  curl().multi_remove_handle(multi_, transfer.easy());
  transfers_.erase(transfer.easy());  // may destroy `transfer`
  running_ = transfers_.size();
}

int Driver::on_socket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
  auto& driver = *static_cast<Driver*>(self);
  if (what == CURL_POLL_REMOVE) {
    // The socket may be closed already; then the kernel has dropped it from the set.
    epoll_ctl(driver.epoll_fd_, EPOLL_CTL_DEL, socket, nullptr);
    curl().multi_assign(driver.multi_, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  event.data.fd = socket;
  if (known) {
    epoll_ctl(driver.epoll_fd_, EPOLL_CTL_MOD, socket, &event);
  } else {
    // A socket number the set still holds (closed and made anew without a removal) is
    // changed in place.
    if (epoll_ctl(driver.epoll_fd_, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST) {
      epoll_ctl(driver.epoll_fd_, EPOLL_CTL_MOD, socket, &event);
    }
    curl().multi_assign(driver.multi_, socket, &driver);
  }
  return 0;
}

int Driver::on_timer(CURLM*, long timeout_ms, void* self) {
  auto& driver = *static_cast<Driver*>(self);
  if (timeout_ms < 0) {
    driver.due_.reset();
  } else {
    driver.due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

void Driver::run() {
  epoll_event events[kEventsPerWait];
  for (;;) {
    int wait_ms = -1;
    if (due_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*due_ - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    int ready = epoll_wait(epoll_fd_, events, kEventsPerWait, wait_ms);
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wake_fd_) {
        run_posted();
      } else {
        act(events[i].data.fd, static_cast<int>(events[i].events));
      }
    }
    if (due_ && std::chrono::steady_clock::now() >= *due_) {
      due_.reset();
      int running = 0;
      curl().multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      hand_over_gathered();
    }
    collect_finished();
  }
}

void Driver::run_posted() {
  std::uint64_t count = 0;
  (void)!::read(wake_fd_, &count, sizeof count);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(posted_mutex_);
    work.swap(posted_);
  }
  for (auto& item : work) item();
  hand_over_gathered();  // a resumed transfer may have delivered held bytes
}

void Driver::act(curl_socket_t socket, int events) {
  int mask = 0;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) mask |= CURL_CSELECT_IN;
  if (events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
  if (events & EPOLLERR) mask |= CURL_CSELECT_ERR;
  int running = 0;
  // libcurl reads the socket until it has run dry (or a hundred reads), then returns.
  curl().multi_socket_action(multi_, socket, mask, &running);
  hand_over_gathered();
}

void Driver::gather(Transfer& transfer, std::string_view bytes) {
  if (gathered_for_ != &transfer || gathered_.size() + bytes.size() > kPieceBytes) hand_over_gathered();
  gathered_for_ = &transfer;
  gathered_.append(bytes);
  if (gathered_.size() == kPieceBytes) hand_over_gathered();
}

void Driver::hand_over_gathered() {
  if (!gathered_for_) return;
  std::exchange(gathered_for_, nullptr)->take_piece(gathered_);
  gathered_.clear();
}

void Driver::collect_finished() {
  hand_over_gathered();
  int queued = 0;
  while (CURLMsg* message = curl().multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto found = transfers_.find(message->easy_handle);
    // Held here: finished() may drop the driver's own reference.
    if (found != transfers_.end()) std::shared_ptr<Transfer>(found->second)->finished(message->data.result);
  }
}

Result<std::shared_ptr<Transfer>> Transfer::make(Driver& driver, const Url& url, const HttpHeaders& headers,
                                                 ResponseHandler on_response) {
  auto transfer = std::make_shared<Transfer>();
  transfer->driver_ = &driver;
  transfer->easy_ = curl().easy_init();
  if (!transfer->easy_) return make_error("libcurl could not create a request");
  transfer->on_response_ = std::move(on_response);
  for (const auto& header : headers) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl().slist_append(transfer->request_headers_, line.c_str());
    if (!grown) return make_error("out of memory for request headers");
    transfer->request_headers_ = grown;
  }
  // A body sent with a content encoding is saved decoded, as the engine saves it: libcurl
  // decodes every encoding it has ("" below), and one it has not fails the download rather
  // than being saved encoded. The request still names none ("Name:" removes libcurl's own
  // header): it carries only the download's own headers, a server sends what it would send
  // anyway, and whatever encoding it chooses unasked is decoded all the same.
  curl_slist* grown = curl().slist_append(transfer->request_headers_, "Accept-Encoding:");
  if (!grown) return make_error("out of memory for request headers");
  transfer->request_headers_ = grown;
  CURL* easy = transfer->easy_;
  std::string address = url.href();
  curl().easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  // Downloads have no time-outs. libcurl gives up connecting after 300 s unless told
  // otherwise, and the longest it accepts is INT_MAX ms (24 days): the system's own TCP
  // limits end a dead connection attempt long before that.
  curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers_);
  curl().easy_setopt(easy, CURLOPT_SHARE, driver.share());
  // The head of a proxy's CONNECT answer is not the server's response.
  curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Signals are process-wide; the threaded resolver needs none.
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy, CURLOPT_BUFFERSIZE,
                   driver.running() < kRoomyTransfers ? kRoomyReceiveBufferBytes : kSmallReceiveBufferBytes);
  curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer_);
  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header_line);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body_bytes);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  apply_upper_case_http_proxy(easy, url);
  return transfer;
}

Transfer::~Transfer() {
  curl().easy_cleanup(easy_);
  curl().slist_free_all(request_headers_);
}

size_t Transfer::on_header_line(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  // The blank line after a head. An interim (1xx) head is followed by the real one.
  long status = 0;
  curl().easy_getinfo(transfer.easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || !transfer.on_response_) return length;
  transfer.status_ = status;
  curl_header* previous = nullptr;
  while (curl_header* header = curl().easy_nextheader(transfer.easy_, CURLH_HEADER, -1, previous)) {
    transfer.headers_.push_back({header->name, header->value});
    previous = header;
  }
  transfer.answer_head(std::nullopt);
  return length;
}

size_t Transfer::on_body_bytes(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (!transfer.sink_) {
    // Nobody takes the body yet: libcurl keeps these bytes and stops reading the socket
    // until the transfer is resumed.
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // The sink refused an earlier piece: libcurl ends the transfer with a write error.
  if (transfer.sink_failure_) return 0;
  transfer.driver_->gather(transfer, std::string_view(data, length));
  return length;
}

void Transfer::take_piece(std::string_view piece) {
  if (sink_failure_) return;
  if (auto taken = sink_(piece); !taken) sink_failure_ = taken.error();
}

void Transfer::answer_head(std::optional<std::string> failure) {
  auto on_response = std::exchange(on_response_, nullptr);
  if (!on_response) return;
  if (failure) return on_response(make_error(std::move(*failure)));
  on_response(HttpResponse(std::make_shared<Exchange>(*driver_, shared_from_this())));
}

void Transfer::finished(CURLcode result) {
  done_ = true;
  if (result != CURLE_OK) failure_ = curl_text(error_buffer_, result);
  if (on_response_ && failure_) {
    // Broke off before a head came: nobody holds a response to release it.
    auto keep = shared_from_this();
    driver_->remove(*this);
    return answer_head(failure_);
  }
  if (on_response_) {
    // A response that ended without a head line of its own.
    curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
    answer_head(std::nullopt);
  }
  if (streaming_) end_body();
}

void Transfer::stream(BodySink sink, BodyEnd on_end) {
  sink_ = std::move(sink);
  on_end_ = std::move(on_end);
  streaming_ = true;
  if (done_) return end_body();
  if (paused_) {
    paused_ = false;
    // May hand the held bytes to on_body_bytes before it returns.
    curl().easy_pause(easy_, CURLPAUSE_CONT);
  }
}

void Transfer::release() {
  if (!streaming_) driver_->remove(*this);
}

void Transfer::end_body() {
  auto on_end = std::exchange(on_end_, nullptr);
  sink_ = nullptr;
  auto keep = shared_from_this();
  driver_->remove(*this);
  if (!on_end) return;
  if (sink_failure_) return on_end(BodyFailure{*sink_failure_, true});
  if (failure_) return on_end(BodyFailure{*failure_, false});
  on_end(std::nullopt);
}

Exchange::~Exchange() {
  if (!streamed_) driver_.post([transfer = transfer_] { transfer->release(); });
}

void Exchange::stream(BodySink sink, BodyEnd on_end) {
  if (streamed_.exchange(true)) return;
  // Called from a response handler, the sink is in place before libcurl hands over the
  // first body bytes, which it would otherwise have to keep a copy of.
  driver_.run_or_post([transfer = transfer_, sink = std::move(sink), on_end = std::move(on_end)]() mutable {
    transfer->stream(std::move(sink), std::move(on_end));
  });
}

}  // namespace olto::http_detail
