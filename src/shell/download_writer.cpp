#include "shell/download_writer.h"

#include <glib-unix.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace olto::shell::detail {
namespace {

namespace fs = std::filesystem;

// The engine's processes are children of whichever thread started them.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream listed(task.path() / "children");
    for (pid_t child = 0; listed >> child;) children.push_back(child);
  }
  return children;
}

// Whether `pid` has the file `wanted` open: compared by device and inode, as the path it
// shows may name the folder another way.
bool holds_open(pid_t pid, const struct stat& wanted) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
    struct stat info {};
    if (::stat(fd.path().c_str(), &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
      return true;
    }
  }
  return false;
}

struct Watch {
  int pidfd;
  std::function<void()> gone;
};

gboolean on_writer_ended(gint, GIOCondition, gpointer data) {
  static_cast<Watch*>(data)->gone();
  return G_SOURCE_REMOVE;
}

}  // namespace

guint watch_writer_of(const std::string& path, std::function<void()> gone) {
#ifdef SYS_pidfd_open
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return 0;
  for (pid_t child : child_processes()) {
    if (!holds_open(child, wanted)) continue;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) return 0;
    // Looked at again through the handle: the number may have passed to another process.
    if (!holds_open(child, wanted)) {
      ::close(pidfd);
      return 0;
    }
    // A process handle turns readable when the process has ended.
    return g_unix_fd_add_full(G_PRIORITY_DEFAULT, pidfd, G_IO_IN, on_writer_ended, new Watch{pidfd, std::move(gone)},
                              [](gpointer data) {
                                auto* watch = static_cast<Watch*>(data);
                                ::close(watch->pidfd);
                                delete watch;
                              });
  }
#endif
  return 0;
}

}  // namespace olto::shell::detail
