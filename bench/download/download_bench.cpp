// Download throughput and memory: one large file over loopback through the download
// command's engine, against `curl -o` of the same file, alternating, in one run.
//
//   download_bench [--size BYTES] [--rounds N] [--folder DIR]
//
// Prints each run, then the throughput ratio (engine / curl, over all rounds, and the
// median of the rounds' ratios) and the largest growth of this process's peak resident
// memory during an engine download. Both write into a new folder under DIR (default /tmp).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/download/download.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class BenchContext : public olto::DownloadContext {
 public:
  explicit BenchContext(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> download_dir_setting() override { return folder_; }
  olto::Result<std::string> user_download_dir() override { return olto::make_error("unknown path"); }
  olto::Result<std::string> home_dir() override { return olto::make_error("unknown path"); }
  olto::Result<std::string> window_address() override { return olto::make_error("no window"); }
  olto::Result<olto::DownloadCookies> cookies_for(const olto::Url&) override {
    return olto::DownloadCookies{};
  }
  void show_toast(const std::string&, std::optional<std::string>) override {}
  void record_last_download(const std::string&) override {}

 private:
  std::string folder_;
};

// A "Vm...:" line of /proc/self/status, in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

pid_t spawn(std::vector<std::string> args, int stdout_fd = -1) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Run {
  double seconds = 0;
  long peak_growth_kib = 0;
};

Run engine_run(const std::string& url, const std::string& folder, std::uintmax_t size) {
  BenchContext context(folder);
  olto::DownloadFileParams params;
  params.url = url;
  params.filename = "engine.bin";
  reset_peak();
  long before = status_kib("VmRSS:");
  auto start = Clock::now();
  auto answer = olto::run_download(context, params);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long peak = status_kib("VmHWM:");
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
  std::string pattern = base + "/olto-download-bench-XXXXXX";
  std::string root = mkdtemp(pattern.data());
  std::string served = root + "/served", folder = root + "/out";
  fs::create_directories(served);
  fs::create_directories(folder);

  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t server = spawn(
      {"python3", std::string(OLTO_BENCH_DIR) + "/serve_file.py", std::to_string(size), served}, out[1]);
  close(out[1]);
  FILE* from_server = fdopen(out[0], "r");
  int port = 0;
  if (std::fscanf(from_server, "PORT %d", &port) != 1) return 1;
  std::fclose(from_server);
  std::string origin = "http://127.0.0.1:" + std::to_string(port);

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
