#pragma once
// A small HTTP server for tests, on a loopback address with a port the system picks. It
// serves from a thread of its own, so it answers whatever the test's main thread is doing.
//
//   TestHttpServer server;                       // 127.0.0.1
//   server.add_page("/index.html", "<p>hi</p>");
//   load(server.url("/index.html"));
//   TestHttpServer other("127.0.0.2");           // a second origin
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace olto::test {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string query;  // without "?"; empty when none
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Set-Cookie", "a=1"}
};

class TestHttpServer {
 public:
  explicit TestHttpServer(std::string host = "127.0.0.1");
  // On a given port, e.g. one where an earlier server has closed.
  TestHttpServer(std::string host, int port);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // A fixed answer for `path`.
  void add_page(const std::string& path, std::string body,
                std::string content_type = "text/html; charset=utf-8");
  void add_response(const std::string& path, HttpResponse response);
  // A computed answer for `path` (runs on the server's thread).
  void add_handler(const std::string& path, std::function<HttpResponse(const HttpRequest&)> handler);

  // "http://<host>:<port>" and that origin followed by `path`.
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }
  int port() const { return port_; }

  // The requests served so far, oldest first.
  std::vector<HttpRequest> requests() const;

  struct Impl;

 private:
  std::string host_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace olto::test
