// Download throughput and memory: one large file over loopback through the download
// command's engine, against `curl -o` of the same file, alternating, in one run.
//
//   download_bench [--size BYTES] [--rounds N] [--folder DIR]
//
// Prints each run, then the throughput ratio (engine / curl, over all rounds, and the
// median of the rounds' ratios) and the largest growth of this process's peak resident
// memory during an engine download. Both write into a new folder under DIR (default /tmp).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;
using bench::BenchContext;
using bench::spawn;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
  double seconds = 0;
  long peak_growth_kib = 0;
};

Run engine_run(const std::string& url, const std::string& folder, std::uintmax_t size) {
  BenchContext context(folder);
  olto::DownloadFileParams params;
  params.url = url;
  params.filename = "engine.bin";
  bench::reset_peak();
  long before = bench::status_field("self", "VmRSS:");
  auto start = Clock::now();
  auto answer = olto::run_download(context, params);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long peak = bench::status_field("self", "VmHWM:");
  fs::path file = fs::path(folder) / "engine.bin";
  if (!answer.ok() || fs::file_size(file) != size) {
    std::fprintf(stderr, "engine download failed: %s\n", answer.ok() ? "wrong size" : answer.error().c_str());
    std::exit(1);
  }
  fs::remove(file);
  return {seconds, peak - before};
}

double curl_run(const std::string& url, const std::string& folder, std::uintmax_t size) {
  fs::path file = fs::path(folder) / "curl.bin";
  auto start = Clock::now();
  pid_t pid = spawn({"curl", "-s", "-o", file.string(), url});
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0 || fs::file_size(file) != size) {
    std::fprintf(stderr, "curl download failed\n");
    std::exit(1);
  }
  fs::remove(file);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::uintmax_t size = 1ull << 30;
  int rounds = 5;
  std::string base = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--folder") == 0) base = argv[i + 1];
  }
  std::string root = bench::make_temp_folder(base);
  std::string served = root + "/served", folder = root + "/out";
  fs::create_directories(served);
  fs::create_directories(folder);
  pid_t server = -1;
  std::string origin = bench::start_server("serve_file.py", {std::to_string(size), served}, server);

  // Warm up: libcurl's one-time set-up, the driver thread, the served file in the page cache.
  engine_run(origin + "/small", folder, 1024);
  curl_run(origin + "/big", folder, size);

  double engine_total = 0, curl_total = 0;
  std::vector<double> ratios;
  long worst_growth = 0;
  double mib = static_cast<double>(size) / (1 << 20);
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first, so that neither always meets a busier page cache.
    double curl_seconds = 0;
    Run engine;
    if (round % 2 == 0) {
      engine = engine_run(origin + "/big", folder, size);
      curl_seconds = curl_run(origin + "/big", folder, size);
    } else {
      curl_seconds = curl_run(origin + "/big", folder, size);
      engine = engine_run(origin + "/big", folder, size);
    }
    engine_total += engine.seconds;
    curl_total += curl_seconds;
    worst_growth = std::max(worst_growth, engine.peak_growth_kib);
    ratios.push_back(curl_seconds / engine.seconds);
    std::printf("round %d: engine %.0f MiB/s (peak memory +%.1f MiB), curl -o %.0f MiB/s\n", round + 1,
                mib / engine.seconds, engine.peak_growth_kib / 1024.0, mib / curl_seconds);
  }
  std::printf("size %.0f MiB, %d rounds\n", mib, rounds);
  std::sort(ratios.begin(), ratios.end());
  std::printf("throughput ratio engine / curl: %.3f over all rounds, %.3f median of rounds (target >= 0.9)\n",
              curl_total / engine_total, ratios[ratios.size() / 2]);
  std::printf("largest peak memory growth during a download: %.1f MiB (target < 10 MiB)\n",
              worst_growth / 1024.0);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(root);
  return 0;
}
