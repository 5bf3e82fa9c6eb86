#include "support/window_manager.h"

#include <glib.h>

#include <csignal>

namespace olto::test {
namespace {

// Whether the root window names a supporting window manager (EWMH), asked with xprop so
// that GDK's own cached answer stays untouched until the manager is there.
bool announced() {
  gchar* out = nullptr;
  gint status = 1;
  const gchar* argv[] = {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return false;
  }
  bool found = out && g_strstr_len(out, -1, "window id #") != nullptr;
  g_free(out);
  return found;
}

}  // namespace

WindowManager::WindowManager() {
  GError* error = nullptr;
  process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "openbox", "--sm-disable", nullptr);
  if (!process_) {
    error_ = std::string("cannot start openbox: ") + error->message;
    g_error_free(error);
    return;
  }
  gint64 give_up = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!announced()) {
    if (g_get_monotonic_time() > give_up) {
      error_ = "openbox did not announce itself on the display";
      return;
    }
    g_usleep(20 * 1000);
  }
}

WindowManager::~WindowManager() {
  if (!process_) return;
  g_subprocess_send_signal(process_, SIGTERM);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

}  // namespace olto::test
