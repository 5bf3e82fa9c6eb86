#pragma once
// Inside the download HTTP client: one thread moves every download's bytes. It drives one
// libcurl multi handle through libcurl's socket interface on an epoll set, so a transfer
// that waits (a server that never answers, a slow body) costs its socket and its buffers,
// never a thread, and each wake-up touches only the sockets that are ready.
//
// All libcurl calls on the multi handle and its transfers happen on that thread; other
// threads hand it work with post(). The multi handle keeps the open connections for later
// requests, a redirect's next hop or the next download, and shares its DNS cache; a share
// object adds the TLS sessions.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/download/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto::http_detail {

class Transfer;

class Driver {
 public:
  // Sets libcurl up and starts the transfer thread. The driver lives until the process
  // ends, so that transfers still running at exit never meet a destroyed one.
  static Result<Driver*> create();

  // Runs `work` on the transfer thread, soon, in the order posted. Any thread.
  void post(std::function<void()> work);
  // Stops the transfer thread for good (it then only sleeps), waiting for it at most
  // `patience`. Not on the transfer thread.
  void halt(std::chrono::milliseconds patience);
  // Runs `work` now when called on the transfer thread, else posts it.
  void run_or_post(std::function<void()> work);

  // Transfer thread only.
  void add(const std::shared_ptr<Transfer>& transfer);
  void remove(Transfer& transfer);
  // Body bytes for `transfer`'s sink: gathered while its socket keeps delivering, and
  // handed over in pieces of up to 256 KiB once the socket has run dry or a piece is full.
  void gather(Transfer& transfer, std::string_view bytes);
  CURLSH* share() const { return share_; }
  // How many transfers run now. Any thread.
  std::size_t running() const { return running_; }

 private:
  Driver(CURLM* multi, CURLSH* share, int epoll_fd, int wake_fd);
  [[noreturn]] void run();
  void run_posted();
  void act(curl_socket_t socket, int events);
  void collect_finished();
  void hand_over_gathered();
  static int on_socket(CURL*, curl_socket_t socket, int what, void* driver, void* known);
  static int on_timer(CURLM*, long timeout_ms, void* driver);

  CURLM* multi_;
  CURLSH* share_;
  int epoll_fd_;
  int wake_fd_;  // an eventfd: written by post(), watched by the loop
  std::thread::id thread_id_;
  std::optional<std::chrono::steady_clock::time_point> due_;  // libcurl's next time-out
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
  std::atomic<std::size_t> running_{0};
  // One buffer for every transfer: only the transfer being read from has bytes in it, so
  // a thousand downloads hold one piece's worth between them, not one each.
  std::string gathered_;
  Transfer* gathered_for_ = nullptr;
  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
};

// One request. Its handlers run on the transfer thread.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer() = default;
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // A GET of `url` with `headers`. `on_response` runs once, with the response head or why
  // there is none.
  static Result<std::shared_ptr<Transfer>> make(Driver& driver, const Url& url, const HttpHeaders& headers,
                                                ResponseHandler on_response);

  CURL* easy() const { return easy_; }
  long status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }

  // Transfer thread only: the body goes to `sink` from now on; `on_end` runs once after it.
  void stream(BodySink sink, BodyEnd on_end);
  // Transfer thread only: drops a transfer whose body nobody streams.
  void release();
  // Transfer thread only: hands one piece of the body to the sink.
  void take_piece(std::string_view piece);
  // Transfer thread only: libcurl reports the transfer ended with `result`.
  void finished(CURLcode result);

 private:
  static size_t on_header_line(char* data, size_t, size_t length, void* self);
  static size_t on_body_bytes(char* data, size_t, size_t length, void* self);
  void answer_head(std::optional<std::string> failure);
  void end_body();

  Driver* driver_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  ResponseHandler on_response_;  // until the head is answered
  long status_ = 0;
  HttpHeaders headers_;
  BodySink sink_;
  BodyEnd on_end_;
  bool streaming_ = false;
  bool paused_ = false;  // body bytes came before there was a sink to take them
  bool done_ = false;
  std::optional<std::string> failure_;       // libcurl's text when the transfer broke off
  std::optional<std::string> sink_failure_;  // the sink's text when it refused a piece
};

// What a response hands out: its transfer, released when the last copy goes unless its
// body was streamed.
class Exchange {
 public:
  Exchange(Driver& driver, std::shared_ptr<Transfer> transfer) : driver_(driver), transfer_(std::move(transfer)) {}
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const Transfer& transfer() const { return *transfer_; }
  void stream(BodySink sink, BodyEnd on_end);

 private:
  Driver& driver_;
  std::shared_ptr<Transfer> transfer_;
  std::atomic<bool> streamed_{false};
};

}  // namespace olto::http_detail
