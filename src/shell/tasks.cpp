/*
 * Runs work on GLib thread pools and on GLib's default main context, and tells whether the caller
 * is the main thread. Each piece of work is moved into a heap-allocated std::function that is
 * owned from then on by the pool item or by the GSource: run_pool_item deletes it after running
 * it, and a source deletes it through delete_work when the source is destroyed. There are two
 * pools, made on first use and never freed: one of 8 threads for short tasks and one of 64 for
 * blocking work. adopt_main_thread fixes the main thread; until it is called, the owner of the
 * default context counts.
 */
#include "shell/tasks.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "util/log.h"

namespace olto::shell {
namespace {

// The id is written before this flag is stored with release, and is_main_thread loads the flag
// with acquire, so a reader that sees true also sees the finished id.
std::atomic<bool> main_thread_known{false};
std::thread::id main_thread_id;
std::mutex main_thread_mutex;

using Work = std::function<void()>;

void run_pool_item(gpointer data, gpointer) {
  // Takes ownership from the pool, so the Work is deleted as soon as it has run.
  std::unique_ptr<Work> work(static_cast<Work*>(data));
  (*work)();
}

// GLib's thread pools; made once and never torn down, so that tasks still running while
// the process exits never meet a destroyed pool.
GThreadPool* make_pool(int max_threads) {
  GError* error = nullptr;
  // Not exclusive: GLib starts threads on demand and shares them with its other non-exclusive
  // pools, with at most max_threads working for this pool.
  GThreadPool* pool = g_thread_pool_new(run_pool_item, nullptr, max_threads, FALSE, &error);
  if (!pool) {
    log_line(std::string("Failed to start a worker pool: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  return pool;
}

GThreadPool* task_pool() {
  // A static local is initialised once even under concurrent first calls; if creation fails the
  // pool stays null for the whole process and every push logs instead.
  static GThreadPool* pool = make_pool(8);
  return pool;
}

GThreadPool* blocking_pool() {
  static GThreadPool* pool = make_pool(64);
  return pool;
}

void push(GThreadPool* pool, Work work) {
  auto* item = new Work(std::move(work));
  GError* error = nullptr;
  // A failed push leaves the item with us, so it is deleted here rather than leaked.
  if (!pool || !g_thread_pool_push(pool, item, &error)) {
    log_line(std::string("Failed to start a task: ") + (error ? error->message : "no worker pool"));
    g_clear_error(&error);
    delete item;
  }
}

gboolean run_source_once(gpointer data) {
  (*static_cast<Work*>(data))();
  // Makes the source one-shot; GLib then destroys it and calls delete_work on the Work.
  return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) { delete static_cast<Work*>(data); }

void attach_timeout(GMainContext* context, std::chrono::milliseconds delay, Work work) {
  // Negative delays clamp to zero: a delay of -5 ms becomes 0 and fires on the next loop
  // iteration.
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  g_source_set_callback(source, run_source_once, new Work(std::move(work)), delete_work);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

bool is_main_thread() {
  if (main_thread_known.load(std::memory_order_acquire)) {
    return std::this_thread::get_id() == main_thread_id;
  }
  return g_main_context_is_owner(g_main_context_default());
}

void adopt_main_thread() {
  std::lock_guard lock(main_thread_mutex);
  main_thread_id = std::this_thread::get_id();
  main_thread_known.store(true, std::memory_order_release);
}

void runtime_spawn(std::function<void()> work) { push(task_pool(), std::move(work)); }

void runtime_spawn_blocking(std::function<void()> work) { push(blocking_pool(), std::move(work)); }

void runtime_sleep(std::chrono::milliseconds duration) {
  if (is_main_thread()) {
    log_line("runtime_sleep called on the main thread; not sleeping there");
    return;
  }
  std::this_thread::sleep_for(duration);
}

void run_on_main(std::function<void()> work) {
  // An idle source of default priority on the default context: sources of equal priority
  // are dispatched in the order they were attached, which keeps one thread's calls in order.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_source_once, new Work(std::move(work)), delete_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  attach_timeout(g_main_context_default(), delay, std::move(work));
}

}  // namespace olto::shell
