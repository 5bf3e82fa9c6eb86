/*
 * Runs a libsoup server on a thread with its own main context and loop: the constructor starts
 * that thread and waits until it has bound or failed, and the destructor quits the loop and joins.
 * Every request reaches Impl::serve, which logs it and answers from the route registered for its
 * exact path, or with 404. Routes and log are the state both threads touch, under one mutex.
 */
#include "support/http_server.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace olto::test {

struct TestHttpServer::Impl {
  // Guards routes and log, which the test thread and the server thread both use.
  std::mutex mutex;
  std::map<std::string, std::function<HttpResponse(const HttpRequest&)>> routes;
  std::vector<HttpRequest> log;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::thread thread;

  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    HttpRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    GUri* uri = soup_server_message_get_uri(message);
    if (const char* query = g_uri_get_query(uri)) request.query = query;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      // Names are lower-cased so tests look them up in one case; a repeated header keeps only its
      // last value.
      gchar* lower = g_ascii_strdown(name, -1);
      request.headers[lower] = value;
      g_free(lower);
    }
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body && body->data) request.body.assign(body->data, static_cast<size_t>(body->length));

    // The handler is copied under the lock and run outside it, so a handler may call add_handler
    // or requests without deadlocking on this mutex.
    std::function<HttpResponse(const HttpRequest&)> handler;
    {
      std::lock_guard lock(self->mutex);
      self->log.push_back(request);
      if (auto found = self->routes.find(request.path); found != self->routes.end()) handler = found->second;
    }
    HttpResponse response = handler ? handler(request) : HttpResponse{404, "text/plain", "not found", {}};
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (auto& [header, text] : response.headers) soup_message_headers_append(headers, header.c_str(), text.c_str());
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    // SOUP_MEMORY_COPY is needed because response is a local that dies when serve returns.
    soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }
};

TestHttpServer::TestHttpServer(std::string host) : TestHttpServer(std::move(host), 0) {}

TestHttpServer::TestHttpServer(std::string host, int port)
    : host_(std::move(host)), port_(port), impl_(std::make_unique<Impl>()) {
  std::mutex ready_mutex;
  std::condition_variable ready;
  bool started = false;
  std::string failure;

  impl_->context = g_main_context_new();
  // The lambda holds the constructor's locals by reference and this for host_ and port_; port_ is
  // written here before started is set, and the constructor reads it only after the wait.
  impl_->thread = std::thread([&, impl = impl_.get()] {
    // Made thread-default so the server's sockets attach to this thread's context, the one the
    // loop below runs.
    g_main_context_push_thread_default(impl->context);
    impl->server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    soup_server_add_handler(impl->server, nullptr, Impl::serve, impl, nullptr);
    GError* error = nullptr;
    GInetAddress* address = g_inet_address_new_from_string(host_.c_str());
    GSocketAddress* socket_address = address ? g_inet_socket_address_new(address, static_cast<guint16>(port_)) : nullptr;
    if (!socket_address) {
      failure = "bad host " + host_;
    } else if (!soup_server_listen(impl->server, socket_address, SoupServerListenOptions(0), &error)) {
      failure = error->message;
      g_clear_error(&error);
    } else {
      GSList* uris = soup_server_get_uris(impl->server);
      port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    if (socket_address) g_object_unref(socket_address);
    if (address) g_object_unref(address);
    impl->loop = g_main_loop_new(impl->context, FALSE);
    // Decided before the constructor is let go: its locals (failure, ready) die with it.
    bool serve = failure.empty();
    {
      std::lock_guard lock(ready_mutex);
      started = true;
      ready.notify_one();
    }
    // After a failed bind the loop never runs; the thread tears down at once and the constructor
    // joins it.
    if (serve) g_main_loop_run(impl->loop);
    soup_server_disconnect(impl->server);
    g_object_unref(impl->server);
    g_main_context_pop_thread_default(impl->context);
  });
  std::unique_lock lock(ready_mutex);
  ready.wait(lock, [&] { return started; });
  if (!failure.empty()) {
    lock.unlock();
    // Joined before throwing: a joinable std::thread destroyed along with impl_ would call
    // std::terminate.
    impl_->thread.join();
    throw std::runtime_error("test HTTP server: " + failure);
  }
}

TestHttpServer::~TestHttpServer() {
  // Quit from inside the server's loop: a quit that came before the loop started running
  // would be lost, and the join below would wait forever.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
  // The loop and context are released only once the thread that used them has ended.
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void TestHttpServer::add_page(const std::string& path, std::string body, std::string content_type) {
  add_response(path, HttpResponse{200, std::move(content_type), std::move(body), {}});
}

void TestHttpServer::add_response(const std::string& path, HttpResponse response) {
  add_handler(path, [response = std::move(response)](const HttpRequest&) { return response; });
}

void TestHttpServer::add_handler(const std::string& path, std::function<HttpResponse(const HttpRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  // A second registration for the same path replaces the first; matching uses the path alone,
  // without the query.
  impl_->routes[path] = std::move(handler);
}

// Uses the port found after binding, so a server asked for port 0 reports its real one.
std::string TestHttpServer::origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

std::vector<HttpRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace olto::test
