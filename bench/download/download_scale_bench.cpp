// Many slow downloads at once: N downloads of SIZE bytes each from a loopback server that
// sends every body slowly (CHUNK bytes, then a pause), all started together through the
// download command's engine, then N `curl` processes started together for the same.
//
//   download_scale_bench [--count N] [--size BYTES] [--chunk BYTES] [--pause SECONDS] [--folder DIR]
//                        [--only engine|curl]
//
// Reports, for each side, the time until the last download has ended, the threads (the
// engine: this process's largest count and its middle count while the downloads run;
// curl: one process each) and the memory (the engine: growth of this process's peak
// resident memory over its size before; curl: the largest sum of the processes'
// proportional set sizes). Both write into a new folder under DIR (default /tmp).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lib/process_limits.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int count = 1000;
  std::uintmax_t size = 1 << 20;
  // 64 KiB/s a download, in the small bursts in which a slow server's bytes arrive.
  std::uintmax_t chunk = 4 * 1024;
  double pause = 0.0625;
  std::string base = "/tmp";
  bool engine = true;
  bool curl = true;
};

// Calls `sample` every `period` on a thread of its own until stopped.
class Sampler {
 public:
  Sampler(std::chrono::milliseconds period, std::function<void()> sample)
      : thread_([this, period, sample = std::move(sample)] {
          std::unique_lock lock(mutex_);
          while (!stopped_) {
            lock.unlock();
            sample();
            lock.lock();
            stop_.wait_for(lock, period, [this] { return stopped_; });
          }
        }) {}
  ~Sampler() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

void check_files(const std::string& folder, int count, std::uintmax_t size) {
  int whole = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.file_size() == size) ++whole;
  }
  if (whole != count) {
    std::fprintf(stderr, "only %d of %d files are whole\n", whole, count);
    std::exit(1);
  }
}

struct EngineRun {
  double seconds = 0;
  long threads_peak = 0;
  long threads_middle = 0;
  long memory_growth_kib = 0;
  long memory_middle_kib = 0;
};

EngineRun engine_run(const Options& options, const std::string& origin, const std::string& folder) {
  EngineRun run;
  bench::reset_peak();
  long before = bench::status_field("self", "VmRSS:");
  std::vector<long> thread_counts;
  std::vector<long> resident;
  std::mutex counts_mutex;
  std::mutex done_mutex;
  std::condition_variable all_done;
  int left = options.count;
  std::atomic<int> failed{0};
  auto start = Clock::now();
  {
    // The sampler's own thread is not counted.
    Sampler threads(std::chrono::milliseconds(100), [&] {
      std::lock_guard lock(counts_mutex);
      thread_counts.push_back(bench::status_field("self", "Threads:") - 1);
      resident.push_back(bench::status_field("self", "VmRSS:") - before);
    });
    for (int i = 0; i < options.count; ++i) {
      olto::DownloadFileParams params;
      params.url = origin + "/file-" + std::to_string(i);
      params.filename = "engine-" + std::to_string(i) + ".bin";
      olto::start_download(std::make_shared<bench::BenchContext>(folder), params, [&](olto::Status saved) {
        if (!saved) {
          if (failed++ == 0) std::fprintf(stderr, "engine download failed: %s\n", saved.error().c_str());
        }
        std::lock_guard lock(done_mutex);
        if (--left == 0) all_done.notify_all();
      });
    }
    std::unique_lock lock(done_mutex);
    all_done.wait(lock, [&] { return left == 0; });
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.memory_growth_kib = bench::status_field("self", "VmHWM:") - before;
  if (failed > 0) std::exit(1);
  check_files(folder, options.count, options.size);
  std::sort(thread_counts.begin(), thread_counts.end());
  run.threads_peak = thread_counts.back();
  run.threads_middle = thread_counts[thread_counts.size() / 2];
  std::sort(resident.begin(), resident.end());
  run.memory_middle_kib = resident[resident.size() / 2];
  return run;
}

struct CurlRun {
  double seconds = 0;
  long memory_peak_kib = 0;
};

CurlRun curl_run(const Options& options, const std::string& origin, const std::string& folder) {
  CurlRun run;
  std::vector<pid_t> curls;
  std::mutex curls_mutex;
  auto start = Clock::now();
  {
    Sampler memory(std::chrono::milliseconds(500), [&] {
      std::lock_guard lock(curls_mutex);
      long sum = 0;
      for (pid_t pid : curls) sum += std::max(0L, bench::pss_kib(pid));
      run.memory_peak_kib = std::max(run.memory_peak_kib, sum);
    });
    for (int i = 0; i < options.count; ++i) {
      pid_t pid = bench::spawn({"curl", "-s", "-o", folder + "/curl-" + std::to_string(i) + ".bin",
                                origin + "/file-" + std::to_string(i)});
      std::lock_guard lock(curls_mutex);
      curls.push_back(pid);
    }
    for (pid_t pid : curls) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (status != 0) {
        std::fprintf(stderr, "a curl failed\n");
        std::exit(1);
      }
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  check_files(folder, options.count, options.size);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) options.count = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--size") == 0) options.size = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--chunk") == 0) options.chunk = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--pause") == 0) options.pause = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--folder") == 0) options.base = argv[i + 1];
    if (std::strcmp(argv[i], "--only") == 0) {
      options.engine = std::strcmp(argv[i + 1], "engine") == 0;
      options.curl = std::strcmp(argv[i + 1], "curl") == 0;
    }
  }
  // As the program does: every download holds a socket and a file.
  olto::apply_process_limits();
  std::string root = bench::make_temp_folder(options.base);
  std::string engine_folder = root + "/engine", curl_folder = root + "/curl";
  fs::create_directories(engine_folder);
  fs::create_directories(curl_folder);
  pid_t server = -1;
  std::string origin = bench::start_server(
      "serve_slow.py", {std::to_string(options.size), std::to_string(options.chunk), std::to_string(options.pause)},
      server);

  // Warm up: libcurl's one-time set-up and the transfer thread.
  {
    bench::BenchContext context(root);
    olto::DownloadFileParams params;
    params.url = origin + "/warm-up";
    params.filename = "warm-up.bin";
    if (auto saved = olto::run_download(context, params); !saved) {
      std::fprintf(stderr, "warm-up failed: %s\n", saved.error().c_str());
      return 1;
    }
  }

  double mib = static_cast<double>(options.size) / (1 << 20);
  std::printf("%d downloads of %.2f MiB at once, each sent %ju bytes every %.3f s\n", options.count, mib,
              options.chunk, options.pause);
  if (options.engine) {
    EngineRun engine = engine_run(options, origin, engine_folder);
    std::printf("engine: %.1f s, threads %ld at most (%ld while downloading), memory +%.1f MiB at the peak "
                "(+%.1f MiB while downloading; target < 20 MiB)\n",
                engine.seconds, engine.threads_peak, engine.threads_middle, engine.memory_growth_kib / 1024.0,
                engine.memory_middle_kib / 1024.0);
    std::fflush(stdout);
    fs::remove_all(engine_folder);
  }
  if (options.curl) {
    CurlRun curl = curl_run(options, origin, curl_folder);
    std::printf("curl:   %.1f s, %d processes, memory (PSS summed) %.1f MiB at most\n", curl.seconds,
                options.count, curl.memory_peak_kib / 1024.0);
  }

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(root);
  return 0;
}
