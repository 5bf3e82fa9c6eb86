#pragma once
// The download tests' loopback HTTP server (download_server.py) in a child process: two
// plain origins on 127.0.0.1 and, when asked for and openssl is installed, a TLS one whose
// self-signed certificate no client trusts.
#include <sys/types.h>

#include <string>

namespace olto::test {

class DownloadServer {
 public:
  enum class Tls { without, with };
  explicit DownloadServer(Tls tls = Tls::without);
  ~DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  // "http://127.0.0.1:41234"
  const std::string& origin() const { return origin_; }
  const std::string& other_origin() const { return other_origin_; }
  // "https://127.0.0.1:41236", or "" without TLS.
  const std::string& tls_origin() const { return tls_origin_; }
  std::string url(const std::string& path) const { return origin_ + path; }

 private:
  pid_t pid_ = -1;
  std::string origin_;
  std::string other_origin_;
  std::string tls_origin_;
};

// A GET from the test itself (to steer the loopback server); the body as text, empty when
// there is none.
std::string fetch(const std::string& url);

}  // namespace olto::test
