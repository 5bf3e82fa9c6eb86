#pragma once
// What the test process writes on standard error while a record lives, readable at any
// moment: a test can wait until the program has said something, and still read it after.
#include <cstddef>
#include <string>

namespace olto::test {

class StderrRecord {
 public:
  StderrRecord();  // from now on, standard error goes into the record
  ~StderrRecord();  // and back where it went before
  StderrRecord(const StderrRecord&) = delete;
  StderrRecord& operator=(const StderrRecord&) = delete;

  // Everything written so far.
  std::string text() const;
  // How often `piece` occurs in it.
  std::size_t count(const std::string& piece) const;

 private:
  int saved_ = -1;   // where standard error went before
  int record_ = -1;  // the unnamed file it goes to now
};

}  // namespace olto::test
