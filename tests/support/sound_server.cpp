#include "support/sound_server.h"

#include <csignal>
#include <chrono>
#include <thread>

namespace olto::testing {
namespace {

// Whether the server answers a client (pactl) yet.
bool answers() {
  gint status = 0;
  const char* argv[] = {"pactl", "info", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

SoundServer::SoundServer() {
  GError* error = nullptr;
  process_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                              &error, "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                              "--load=module-native-protocol-unix",
                              "--load=module-null-source source_name=olto_microphone", nullptr);
  if (!process_) {
    error_ = std::string("pulseaudio did not start: ") + error->message;
    g_error_free(error);
    return;
  }
  // A guard against a server that never comes up, not a timing claim.
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (answers()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "pulseaudio never answered";
}

SoundServer::~SoundServer() {
  if (!process_) return;
  g_subprocess_send_signal(process_, SIGTERM);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

}  // namespace olto::testing
