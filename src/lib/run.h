#pragma once

namespace olto {

// Prepares the environment, loads the embedded documents, builds the application and runs
// its event loop. Never returns: the process ends with the status the application decides.
[[noreturn]] void run();

}  // namespace olto
