#pragma once
// The session bus as the desktop services use it.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace olto::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

// How long a call to a desktop service may take before it counts as failed ("Timeout was
// reached"): a service that hangs must not leave a page's promise open for good.
inline constexpr int kDesktopCallTimeoutMs = 5000;

// The process's shared session-bus connection (a new reference), or why it cannot be had.
Result<ConnectionPtr> session_bus();

// The same, given to `done` later from the main context, so that the caller never waits for
// the bus's handshake; callers get their answers in the order they asked. Main thread only.
void session_bus_async(std::function<void(Result<ConnectionPtr>)> done);

// Starts making the shared session-bus connection in the background, so that the first
// session_bus() finds it made instead of waiting for the bus's handshake on its own thread.
// The connection is kept for the process. Call only once the environment is final.
void session_bus_connect_early();

// Takes ownership of `error` and gives its message.
std::string take_error_text(GError* error);

// "com.olto.af31122" gives "/com/olto/af31122"; characters an object path cannot hold
// become "_".
std::string object_path_for(const std::string& identifier);

}  // namespace olto::shell
