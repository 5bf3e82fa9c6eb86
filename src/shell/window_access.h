#pragma once
// Internal: reaching a window's record. Window and webview operations run on the main
// thread; only the few that downloads use from their worker go by way of the main loop.
#include <memory>
#include <string>

#include "shell/tasks.h"
#include "shell/window.h"
#include "shell/window_record.h"
#include "util/result.h"

namespace olto::shell::detail {

inline Error window_closed(const WebviewWindow& window) {
  return make_error("window '" + window.label() + "' is closed");
}

// Main thread only: runs `read(record)` on the open window. Elsewhere nothing of GTK is
// touched and the answer says so.
template <class T, class F>
Result<T> query_window(const WebviewWindow& window, F read) {
  if (!is_main_thread()) return make_error("window '" + window.label() + "' is only reachable on the main thread");
  auto record = window.record().lock();
  if (!record) return window_closed(window);
  return read(*record);
}

// Main thread only: runs `change(record)` on the open window.
template <class F>
Status change_window(const WebviewWindow& window, F change) {
  return query_window<Unit>(window, std::move(change));
}

// From any thread: runs `change(record)` on the main thread. On the main thread its status
// is returned; from another thread the change is queued and the answer only says that the
// window was open when it was queued.
template <class F>
Status change_window_from_any_thread(const WebviewWindow& window, F change) {
  if (is_main_thread()) return change_window(window, std::move(change));
  if (!window.is_open()) return window_closed(window);
  run_on_main([weak = window.record(), change = std::move(change)]() mutable {
    if (auto record = weak.lock()) (void)change(*record);
  });
  return ok_status();
}

// From any thread: runs `read(record)` on the main thread and waits for its answer.
template <class T, class F>
Result<T> query_window_from_any_thread(const WebviewWindow& window, F read) {
  return run_on_main_sync([&]() -> Result<T> { return query_window<T>(window, read); });
}

}  // namespace olto::shell::detail
