#pragma once
// Start-up stage marks for the start-up benchmark. With OLTO_STARTUP_TRACE set in the
// environment each mark writes one line "[Olto] startup <stage> <wall-clock ms>" to stderr,
// which the benchmark lines up with its own spawn time; otherwise a mark costs one test.

namespace olto {

void startup_mark(const char* stage);

}  // namespace olto
