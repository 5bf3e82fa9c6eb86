#pragma once
// Internal: carrying an operation on a window to the main thread.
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

// A change: runs `change(record)` on the main thread. On the main thread its status is
// returned; from another thread the change is queued and the answer only says that the
// window was open when it was queued.
template <class F>
Status change_window(const WebviewWindow& window, F change) {
  if (is_main_thread()) {
    auto record = window.record().lock();
    if (!record) return window_closed(window);
    return change(*record);
  }
  if (!window.is_open()) return window_closed(window);
  run_on_main([weak = window.record(), change = std::move(change)]() mutable {
    if (auto record = weak.lock()) (void)change(*record);
  });
  return ok_status();
}

// A query: runs `read(record)` on the main thread and waits for its answer.
template <class T, class F>
Result<T> query_window(const WebviewWindow& window, F read) {
  return run_on_main_sync([&]() -> Result<T> {
    auto record = window.record().lock();
    if (!record) return window_closed(window);
    return read(*record);
  });
}

}  // namespace olto::shell::detail
