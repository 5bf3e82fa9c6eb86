#include "lib/process_limits.h"

#include <signal.h>
#include <sys/resource.h>

namespace olto {

void apply_process_limits() {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

}  // namespace olto
