#pragma once
// A loopback HTTP server for tests that load real pages: serves fixed pages by path on
// one loopback address and an ephemeral port. It runs on the main thread's event loop, so
// a test must keep that loop turning while the engine fetches (see wait_until).
#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

namespace olto::test {

class PageServer {
 public:
  // `address` is a loopback address such as "127.0.0.1" or "127.0.0.2".
  explicit PageServer(const std::string& address);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Serves `body` at `path` ("/page") as `content_type`.
  void add(const std::string& path, std::string body, std::string content_type = "text/html");
  // Requests for `path` wait, unanswered, until release(path).
  void hold(const std::string& path);
  void release(const std::string& path);
  // How many requests for `path` have arrived.
  int hits(const std::string& path) const;

  // "http://127.0.0.2:41234"
  const std::string& origin() const { return origin_; }
  std::string url(const std::string& path) const { return origin_ + path; }

 private:
  struct Page {
    std::string body;
    std::string content_type;
  };
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer self);
  void answer(SoupServerMessage* message, const std::string& path);

  SoupServer* server_ = nullptr;
  std::string origin_;
  std::map<std::string, Page> pages_;
  std::map<std::string, bool> held_;
  std::map<std::string, std::vector<SoupServerMessage*>> waiting_;
  std::map<std::string, int> hits_;
};

}  // namespace olto::test
