/*
 * Reads memory and thread figures from Linux /proc, starts child programs through posix_spawnp,
 * and launches loopback Python servers. start_server hands spawn a pipe's write end as the child's
 * standard output and reads the port from the read end; any child that cannot start ends the
 * benchmark with status 1.
 */
#include "bench_support.h"

#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace bench {

// Matches by prefix, so pass the field with its colon; strtol skips the blanks after it and stops
// at " kB", so "VmRSS:   2048 kB" gives 2048.
long status_field(const std::string& pid, const char* field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// Writing 5 to clear_refs is the kernel's way to reset the peak resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

pid_t spawn(std::vector<std::string> args, int stdout_fd) {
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

std::string start_server(const std::string& script, const std::vector<std::string>& args, pid_t& server) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  std::vector<std::string> command = {"python3", std::string(OLTO_BENCH_DIR) + "/" + script};
  command.insert(command.end(), args.begin(), args.end());
  server = spawn(command, out[1]);
  // The parent drops its copy of the write end, so a server that exits without printing gives end
  // of file and a failed read.
  close(out[1]);
  FILE* from_server = fdopen(out[0], "r");
  int port = 0;
  if (std::fscanf(from_server, "PORT %d", &port) != 1) {
    std::fprintf(stderr, "%s did not start\n", script.c_str());
    std::exit(1);
  }
  std::fclose(from_server);
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string make_temp_folder(const std::string& base) {
  std::string pattern = base + "/olto-download-bench-XXXXXX";
  return mkdtemp(pattern.data());
}

}  // namespace bench
