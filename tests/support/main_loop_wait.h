#pragma once
// Runs the default main context until a condition holds. The bound only ends a broken run;
// tests assert on the condition, never on how long it took.
#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace olto::test {

// How long a test waits for something before it calls the run broken: long enough that a
// loaded two-core machine, running other suites beside, never reaches it in a sound run.
inline constexpr int kWaitGuardSeconds = 120;

inline bool run_until(const std::function<bool()>& condition, int max_seconds = kWaitGuardSeconds) {
  const gint64 give_up = g_get_monotonic_time() + gint64{max_seconds} * G_USEC_PER_SEC;
  while (!condition()) {
    if (g_get_monotonic_time() > give_up) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return true;
}

// Starts an operation that answers through the callback it is given, and runs the default
// main context until it has answered; nothing when it did not within the bound.
template <class T, class Start>
std::optional<T> answer_of(Start start, int max_seconds = 60) {
  // Shared with the callback, which may still come after a broken run gave up.
  auto answer = std::make_shared<std::optional<T>>();
  start(std::function<void(T)>([answer](T value) { answer->emplace(std::move(value)); }));
  if (!run_until([&] { return answer->has_value(); }, max_seconds)) return std::nullopt;
  return std::move(*answer);
}

}  // namespace olto::test
