#pragma once
// Background work and the main thread.
//
// GTK and WebKit may only be touched on the main thread (the thread that built the App);
// delays there are main-loop timers (run_on_main_after). Work that truly blocks runs as a
// task: blocking jobs (file and network work) on a pool of their own, so that they never
// starve the short jobs of the small worker pool.
#include <chrono>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace olto::shell {

// Whether the caller runs on the main thread. Before any App exists the thread that owns
// GLib's default main context counts as the main thread.
bool is_main_thread();

// Makes the calling thread the main thread (done by app_build; tests may call it too).
void adopt_main_thread();

// Runs `work` on the worker pool.
void runtime_spawn(std::function<void()> work);

// Runs `work` on the pool for blocking work.
void runtime_spawn_blocking(std::function<void()> work);

// Suspends the calling task. Meant for tasks: on the main thread it does not sleep (the
// event loop must never stall) and says so on standard error.
void runtime_sleep(std::chrono::milliseconds duration);

// Queues `work` for the main thread and returns at once; calls queued from one thread run
// in the order they were queued.
void run_on_main(std::function<void()> work);

// Queues `work` for the main thread after `delay`.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work);

// Runs `work` on the main thread and waits for its result. On the main thread it runs at
// once (no deadlock); elsewhere it waits until the main loop has run it, so the main loop
// must be running (or be pumped) meanwhile.
template <class F>
auto run_on_main_sync(F&& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) return work();
  std::promise<R> promise;
  auto answer = promise.get_future();
  run_on_main([&promise, &work] {
    if constexpr (std::is_void_v<R>) {
      work();
      promise.set_value();
    } else {
      promise.set_value(work());
    }
  });
  return answer.get();
}

}  // namespace olto::shell
