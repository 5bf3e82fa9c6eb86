#pragma once
// Inside the download HTTP client. One thread drives every transfer through one libcurl
// multi handle, so that all downloads share one connection cache and one TLS session
// cache: libcurl handles may be used by one thread at a time, and its connection cache
// shared between threads is not safe. Download tasks talk to that thread through their
// Transfer, which hands the response head and the body pieces across.
#include <curl/curl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/download_http.h"
#include "util/result.h"
#include "util/url.h"

namespace olto::http_detail {

struct Transfer {
  ~Transfer();

  Driver* driver = nullptr;
  // Owned by the driver thread from the moment the transfer is added.
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`.
  bool head_ready = false;
  long status = 0;
  HttpHeaders response_headers;
  std::string filling;  // body bytes received and not yet handed out
  bool paused = false;  // libcurl holds further bytes until the transfer is resumed
  bool done = false;
  std::optional<std::string> failure;  // why the transfer broke off
};

class Driver {
 public:
  // Starts the thread. The driver lives until the process ends.
  static Result<Driver*> start();

  // A transfer for a GET of `url` with `headers`, ready to be added.
  Result<std::shared_ptr<Transfer>> prepare(const Url& url, const HttpHeaders& headers);

  // Hand a transfer to the thread, let a paused one go on, or drop it unfinished.
  void add(std::shared_ptr<Transfer> transfer);
  void resume(std::shared_ptr<Transfer> transfer);
  void release(std::shared_ptr<Transfer> transfer);

 private:
  enum class Order { add, resume, release };
  struct Request {
    Order order;
    std::shared_ptr<Transfer> transfer;
  };

  explicit Driver(CURLM* multi) : multi_(multi) {}
  void queue(Order order, std::shared_ptr<Transfer> transfer);
  void run();
  void carry_out(const Request& request);
  void finish(Transfer& transfer, CURLcode result);
  void drop(Transfer& transfer);

  CURLM* multi_;
  std::mutex queue_mutex_;
  std::vector<Request> requests_;
  // Transfers in the multi handle; touched by the driver thread only.
  std::vector<std::shared_ptr<Transfer>> active_;
};

}  // namespace olto::http_detail
