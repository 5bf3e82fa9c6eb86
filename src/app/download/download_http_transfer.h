#pragma once
// Inside the download HTTP client: one transfer driven by the thread that reads it, the way
// the curl tool does it, so that a piece of body goes from the socket to the file without
// any other thread in between.
//
// What downloads share lives in the pool: one libcurl share object for the DNS cache and
// the TLS sessions (locked, so any thread may use it), and the idle multi handles, each with
// the connections it keeps open. A transfer takes a multi handle from the pool and gives it
// back when it ends, so later requests, a redirect's next hop or the next download, reuse
// those connections. A multi handle is only ever used by one thread at a time: libcurl's
// connection cache may not be shared between threads that run at once.
#include <curl/curl.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/download/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto::http_detail {

class Pool {
 public:
  // Sets libcurl up and makes the share object. The pool lives until the process ends.
  static Result<Pool*> create();

  CURLSH* share() const { return share_; }
  // A multi handle with whatever connections it kept, or a new one; none when libcurl
  // cannot make one.
  CURLM* take();
  void give_back(CURLM* multi);

 private:
  explicit Pool(CURLSH* share) : share_(share) {}
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool);
  static void unlock(CURL*, curl_lock_data data, void* pool);

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex idle_mutex_;
  std::vector<CURLM*> idle_;
};

class Transfer {
 public:
  Transfer(Pool& pool, CURLM* multi, CURL* easy) : pool_(pool), multi_(multi), easy_(easy) {}
  // Drops the transfer, finished or not, and returns its multi handle to the pool.
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // A GET of `url` with `headers`, added to a multi handle from the pool, not started.
  static Result<std::unique_ptr<Transfer>> start(Pool& pool, const Url& url, const HttpHeaders& headers);

  // Drives the transfer until the response head is in. Errors are libcurl's texts.
  Status wait_for_head();
  // Drives the transfer until body bytes are at hand or it has ended, and hands them over:
  // a piece to write, none at the end, or why the transfer broke off.
  Result<std::optional<std::string_view>> next_piece();

  long status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }

 private:
  static size_t on_header_line(char* data, size_t, size_t length, void* self);
  static size_t on_body_bytes(char* data, size_t, size_t length, void* self);
  // Performs and polls until `ready()` holds or the transfer has ended.
  void drive(const std::function<bool()>& ready);

  Pool& pool_;
  CURLM* multi_;
  CURL* easy_;
  curl_slist* request_headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  bool head_ready_ = false;
  long status_ = 0;
  HttpHeaders headers_;
  std::string filling_;  // body bytes received, not yet handed out
  std::string piece_;    // the piece handed out last
  bool paused_ = false;  // libcurl holds further bytes until resumed
  bool done_ = false;
  std::optional<std::string> failure_;
};

}  // namespace olto::http_detail
