#pragma once
// A private PulseAudio sound server for the test's session: one null source, which the
// engine finds as a real microphone. It listens in the session's own runtime folder
// (XDG_RUNTIME_DIR, private under with-desktop), so nothing of the machine's sound is used.
#include <string>

#include "support/programs.h"

namespace olto::test {

class SoundServer {
 public:
  SoundServer();

  // Whether it runs and answers its clients; else why not.
  bool ready() const { return program_.ready(); }
  const std::string& error() const { return program_.error(); }

 private:
  BackgroundProgram program_;
};

}  // namespace olto::test
