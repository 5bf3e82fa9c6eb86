#pragma once
// A private PulseAudio sound server for the test's session: one null source, which the
// engine finds as a real microphone. It listens in the session's own runtime folder
// (XDG_RUNTIME_DIR, private under with-desktop), so nothing of the machine's sound is used.
#include <gio/gio.h>

#include <string>

namespace olto::testing {

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Whether it runs and answers; else why not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  GSubprocess* process_ = nullptr;
  std::string error_;
};

}  // namespace olto::testing
