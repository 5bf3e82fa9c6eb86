#include "app/download/download_fetch.h"

#include "shell/tasks.h"

namespace olto {
namespace {

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one download's chain of hops carries from one hop to the next.
struct Hops : std::enable_shared_from_this<Hops> {
  HttpClient& client;
  std::shared_ptr<DownloadContext> context;
  std::optional<std::string> referrer;
  std::optional<std::string> user_agent;
  ResponseHandler done;
  unsigned redirects = 0;

  Hops(HttpClient& client, std::shared_ptr<DownloadContext> context, std::optional<std::string> referrer,
       std::optional<std::string> user_agent, ResponseHandler done)
      : client(client),
        context(std::move(context)),
        referrer(std::move(referrer)),
        user_agent(std::move(user_agent)),
        done(std::move(done)) {}

  void send(const Url& address) {
    // Checked on every hop: a redirect must not lead to file:, data: or any other scheme.
    if (url_scheme(address) != "http" && url_scheme(address) != "https") {
      return done(make_error("Downloads require an HTTP(S) URL"));
    }
    // Cookies are read afresh for each hop's own address, as the webview would send them.
    HttpHeaders headers =
        build_download_headers(build_cookie_header(context->cookies_for(address)), user_agent, referrer, address);
    // What this hop sent is all the next one may send: whole address, origin, then nothing.
    referrer = http_header_find(headers, "Referer");
    client.send(address, headers, [self = shared_from_this(), address](Result<HttpResponse> response) {
      self->answered(address, std::move(response));
    });
  }

  // On the transfer thread: anything that waits goes to the pool.
  void answered(const Url& address, Result<HttpResponse> response) {
    std::optional<std::string> location;
    if (response && is_followed_redirect(response->status())) location = response->header("Location");
    if (!location) return done(std::move(response));

    if (redirects == kMaxDownloadRedirects) {
      return done(make_error("Download exceeded " + std::to_string(kMaxDownloadRedirects) + " redirects"));
    }
    auto text = http_header_text(*location);
    if (!text) return done(make_error("Invalid download redirect: " + text.error()));
    auto next = url_join(address, *text);
    if (!next) return done(make_error("Invalid download redirect: " + next.error()));
    ++redirects;
    // `response` is dropped here, its body unread.
    shell::runtime_spawn_blocking([self = shared_from_this(), next = std::move(next).value()] { self->send(next); });
  }
};

}  // namespace

void fetch_following_redirects(HttpClient& client, std::shared_ptr<DownloadContext> context, Url address,
                               std::optional<std::string> referrer, std::optional<std::string> user_agent,
                               ResponseHandler done) {
  auto hops = std::make_shared<Hops>(client, std::move(context), std::move(referrer), std::move(user_agent),
                                     std::move(done));
  hops->send(address);
}

}  // namespace olto
