/*
 * Points descriptor 2 at an unnamed temporary file, reads it back with positioned reads so the
 * write offset stays where it is, and restores the saved descriptor when the record is destroyed.
 */
#include "support/stderr_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace olto::test {

StderrRecord::StderrRecord() {
  // Flushes stdio first so that output buffered earlier goes to the old destination, not into the
  // record.
  std::fflush(stderr);
  record_ = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (record_ < 0) return;
  saved_ = dup(STDERR_FILENO);
  dup2(record_, STDERR_FILENO);
}

StderrRecord::~StderrRecord() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  if (record_ >= 0) close(record_);
}

std::string StderrRecord::text() const {
  std::fflush(stderr);
  std::string text;
  if (record_ < 0) return text;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t got = pread(record_, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

std::size_t StderrRecord::count(const std::string& piece) const {
  std::string all = text();
  std::size_t found = 0;
  // An empty piece counts zero, and matches do not overlap: "aa" in "aaaa" counts 2.
  for (std::size_t at = all.find(piece); !piece.empty() && at != std::string::npos; at = all.find(piece, at + piece.size())) {
    ++found;
  }
  return found;
}

}  // namespace olto::test
