/*
 * Prepends "xdotool" to the arguments, runs it with run_program, and turns a failed run into an
 * error carrying run_program's text.
 */
#include "support/xdotool.h"

#include "support/programs.h"

namespace olto::test {

Status run_xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = run_program(argv);
  if (!ran) return make_error(ran.error());
  return ok_status();
}

}  // namespace olto::test
