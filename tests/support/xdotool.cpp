#include "support/xdotool.h"

#include <glib.h>

namespace olto::test {

Status run_xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  gint status = 0;
  gchar* err_text = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err_text,
                    &status, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("xdotool did not run: " + message);
  }
  std::string stderr_text = err_text ? err_text : "";
  g_free(err_text);
  if (!g_spawn_check_wait_status(status, nullptr)) return make_error("xdotool failed: " + stderr_text);
  return ok_status();
}

}  // namespace olto::test
