#pragma once
// Helper programs of the tests (xdotool, xwininfo, xprop, pactl, openbox, pulseaudio): run
// one and wait for it, or keep one running in the background for as long as a test needs it.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace olto::test {

// Runs `argv` (the program is looked up on PATH) and waits for it: its standard output,
// or why it failed (it did not start, or it exited with a failure: its standard error).
Result<std::string> run_program(const std::vector<std::string>& argv);

// A program kept running until this object goes (then stopped with SIGTERM and waited for),
// with its output silenced. Ready once `started` holds; the wait for it is a guard against a
// program that never comes up, not a timing claim.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::function<bool()>& started);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Whether it runs and is ready; else why not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  GSubprocess* process_ = nullptr;
  std::string error_;
};

}  // namespace olto::test
