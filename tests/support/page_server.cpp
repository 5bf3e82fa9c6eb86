/*
 * Runs a libsoup HTTP server on one address and a system-chosen port, answering each request path
 * from an in-memory page table. Every request passes through on_request, which counts it and then
 * either answers at once through answer or, when its path is held, pauses it and keeps a
 * reference. release later answers and resumes the queued requests in arrival order. A path with
 * no page gets a 404.
 */
#include "support/page_server.h"

#include <stdexcept>

namespace olto::test {

PageServer::PageServer(const std::string& address) {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, &PageServer::on_request, this, nullptr);
  GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
  // Port 0 lets the system pick a free port; the chosen port is read back from the server's URIs
  // below.
  GSocketAddress* socket_address = g_inet_socket_address_new(inet, 0);
  GError* error = nullptr;
  if (!soup_server_listen(server_, socket_address, SoupServerListenOptions(0), &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen on " + address + ": " + message);
  }
  g_object_unref(socket_address);
  g_object_unref(inet);
  GSList* uris = soup_server_get_uris(server_);
  GUri* uri = static_cast<GUri*>(uris->data);
  origin_ = "http://" + address + ":" + std::to_string(g_uri_get_port(uri));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

PageServer::~PageServer() {
  for (auto& [path, messages] : waiting_) {
    // Drops the references taken when requests were held; requests still waiting here are never
    // answered.
    for (auto* message : messages) g_object_unref(message);
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void PageServer::add(const std::string& path, std::string body, std::string content_type) {
  pages_[path] = Page{std::move(body), std::move(content_type)};
}

void PageServer::hold(const std::string& path) { held_[path] = true; }

void PageServer::release(const std::string& path) {
  // held_ is cleared first, so later requests for the path are answered at once instead of queued.
  held_[path] = false;
  auto messages = std::move(waiting_[path]);
  waiting_[path].clear();
  for (auto* message : messages) {
    answer(message, path);
    // The response is set before unpausing so that libsoup has something to send; the reference
    // taken in on_request is then dropped.
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
}

int PageServer::hits(const std::string& path) const {
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void PageServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                            gpointer self) {
  auto* server = static_cast<PageServer*>(self);
  std::string key(path);
  // Counted before the hold check, so held requests show up in hits() while still unanswered.
  ++server->hits_[key];
  if (server->held_[key]) {
    soup_server_message_pause(message);
    // The extra reference keeps the paused message alive until release or the destructor drops it.
    server->waiting_[key].push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
    return;
  }
  server->answer(message, key);
}

void PageServer::answer(SoupServerMessage* message, const std::string& path) {
  auto it = pages_.find(path);
  if (it == pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  soup_server_message_set_status(message, 200, nullptr);
  // SOUP_MEMORY_COPY makes libsoup copy the body, so a later add that replaces this page leaves a
  // response already set untouched.
  soup_server_message_set_response(message, it->second.content_type.c_str(), SOUP_MEMORY_COPY,
                                   it->second.body.data(), it->second.body.size());
}

}  // namespace olto::test
