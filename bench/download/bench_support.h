#pragma once
// What the download benchmarks share: a download context without a window, this process's
// memory and threads from /proc, child processes, and the loopback servers.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "app/download/download.h"

namespace bench {

// Saves into one folder; shows no toasts; has no cookies and no page.
class BenchContext : public olto::DownloadContext {
 public:
  explicit BenchContext(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> download_dir_setting() override { return folder_; }
  olto::Result<std::string> user_download_dir() override { return olto::make_error("unknown path"); }
  olto::Result<std::string> home_dir() override { return olto::make_error("unknown path"); }
  olto::Result<std::string> window_address() override { return olto::make_error("no window"); }
  olto::Result<olto::DownloadCookies> cookies_for(const olto::Url&) override { return olto::DownloadCookies{}; }
  void show_toast(const std::string&, std::optional<std::string>) override {}
  void record_last_download(const std::string&) override {}

 private:
  std::string folder_;
};

// A "Vm...:" or "Threads:" line of /proc/<pid>/status ("self" for this process), in its
// unit (KiB, or a count); -1 when the process is gone.
long status_field(const std::string& pid, const char* field);
// The proportional set size of a process in KiB (its share of shared pages), -1 when gone.
long pss_kib(pid_t pid);
// Resets this process's peak resident size (VmHWM) to the current one.
void reset_peak();

// Starts a program with its standard output into `stdout_fd` when given.
pid_t spawn(std::vector<std::string> args, int stdout_fd = -1);
// Starts `python3 bench/download/<script> args...`, reads its "PORT <n>" line and gives the
// origin "http://127.0.0.1:<n>" and the server's process.
std::string start_server(const std::string& script, const std::vector<std::string>& args, pid_t& server);

// A new folder under `base`.
std::string make_temp_folder(const std::string& base);

}  // namespace bench
