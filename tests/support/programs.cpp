/*
 * Runs test helper programs in two ways. run_program spawns one synchronously through GLib and
 * gives its standard output, or an error that carries its standard error. BackgroundProgram starts
 * one as a GSubprocess, polls the caller's readiness check, and stops it with SIGTERM when the
 * object is destroyed.
 */
#include "support/programs.h"

#include <csignal>

#include "support/main_loop_wait.h"

namespace olto::test {

Result<std::string> run_program(const std::vector<std::string>& argv) {
  // The copies give writable buffers, because g_spawn_sync takes a char** argv; the list ends in
  // the null entry it requires.
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  for (auto& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, pointers.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    std::string message = argv.front() + " did not run: " + error->message;
    g_error_free(error);
    return make_error(message);
  }
  std::string output = out ? out : "";
  std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  // A non-zero exit or a death by signal counts as failure, with the captured standard error as
  // the reason.
  if (!g_spawn_check_wait_status(status, nullptr)) return make_error(argv.front() + " failed: " + errors);
  return output;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::function<bool()>& started) {
  std::vector<const gchar*> pointers;
  for (const auto& arg : argv) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_newv(pointers.data(),
                               GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                               &error);
  if (!process_) {
    error_ = "cannot start " + argv.front() + ": " + error->message;
    g_error_free(error);
    return;
  }
  gint64 give_up = g_get_monotonic_time() + gint64{kWaitGuardSeconds} * G_USEC_PER_SEC;
  // The readiness check is polled every 20 ms without turning the main loop, so it must not depend
  // on main-loop events.
  while (!started()) {
    if (g_get_monotonic_time() > give_up) {
      error_ = argv.front() + " never became ready";
      return;
    }
    g_usleep(20 * 1000);
  }
}

BackgroundProgram::~BackgroundProgram() {
  if (!process_) return;
  g_subprocess_send_signal(process_, SIGTERM);
  // Waiting reaps the process, so it has exited before the object goes.
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

}  // namespace olto::test
