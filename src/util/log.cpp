#include "util/log.h"

#include <cstdio>
#include <string>

namespace olto {

void log_line(std::string_view text) {
  // One write per line so that lines from several threads never interleave.
  std::string line = "[Olto] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace olto
