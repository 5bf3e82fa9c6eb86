#pragma once
// Runs xdotool on the test's private display: real input through the X server's test
// extension, which the engine takes for the user's own.
#include <string>
#include <vector>

#include "util/result.h"

namespace olto::test {

// Runs "xdotool <args...>" and waits for it; its standard error is the failure's text.
Status run_xdotool(const std::vector<std::string>& args);

}  // namespace olto::test
