/*
 * Starts download_server.py under python3 with its stdout on a pipe, reads the three ports from
 * its first output and turns them into origins; the destructor ends the child with SIGTERM and
 * reaps it. fetch is a blocking GET through a fresh libsoup session, used by the test itself.
 */
#include "support/download_server.h"

#include <libsoup/soup.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace olto::test {

DownloadServer::DownloadServer(Tls tls) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes into the pipe as its stdout and keeps no copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = std::string(OLTO_SOURCE_DIR) + "/tests/support/download_server.py";
  std::string tls_flag = tls == Tls::with ? "--tls" : "--plain";
  char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), tls_flag.data(), nullptr};
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets the read see end-of-file when the child exits without
  // printing, instead of waiting forever.
  close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start the download test server");
  FILE* from_server = fdopen(out[0], "r");
  int port = 0, other_port = 0, tls_port = 0;
  int read = std::fscanf(from_server, "PORTS %d %d %d", &port, &other_port, &tls_port);
  std::fclose(from_server);
  if (read != 3) throw std::runtime_error("the download test server did not start");
  origin_ = "http://127.0.0.1:" + std::to_string(port);
  other_origin_ = "http://127.0.0.1:" + std::to_string(other_port);
  if (tls_port != 0) tls_origin_ = "https://127.0.0.1:" + std::to_string(tls_port);
}

DownloadServer::~DownloadServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string fetch(const std::string& url) {
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new("GET", url.c_str());
  // Null on a transport failure, which leaves text empty; the body of any HTTP status is returned
  // as is.
  GBytes* body = soup_session_send_and_read(session, message, nullptr, nullptr);
  std::string text;
  if (body) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    text.assign(data, size);
    g_bytes_unref(body);
  }
  g_object_unref(message);
  g_object_unref(session);
  return text;
}

}  // namespace olto::test
