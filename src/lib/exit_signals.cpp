#include "lib/exit_signals.h"

#include <glib-unix.h>

#include <csignal>

#include "app/app_commands.h"

namespace olto {

void quit_on_exit_signals(const shell::App& app) {
  // GLib turns the signal into a main-loop event, so the quit runs on the main thread like
  // any other, never inside the signal handler.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signal,
        [](gpointer handle) -> gboolean {
          quit_application(*static_cast<shell::App*>(handle));
          return G_SOURCE_CONTINUE;  // an exit already under way ignores the quit
        },
        new shell::App(app), [](gpointer handle) { delete static_cast<shell::App*>(handle); });
  }
}

}  // namespace olto
