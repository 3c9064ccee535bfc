#pragma once

// Collects what the process writes on standard error (descriptor 2) while it
// lives, for tests of the recorder's messages. Test thread only; not for use
// while other threads of the test print.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/queued_line_writer.h"

namespace lensmoor::test {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char name[] = "/tmp/lensmoor-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    ::unlink(name);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far (the console's queued lines included).
  std::string text() const {
    platform::flushStandardErrorLines(kConsoleWait);
    std::string all;
    char chunk[4096];
    ssize_t n = 0;
    off_t offset = 0;
    while ((n = ::pread(file_, chunk, sizeof chunk, offset)) > 0) {
      all.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
    return all;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  // Generous: the console's thread may be slow to run on a loaded machine.
  static constexpr std::chrono::milliseconds kConsoleWait{20000};

  void restore() {
    if (saved_ < 0) return;
    platform::flushStandardErrorLines(kConsoleWait);
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
    saved_ = -1;
  }

  int file_ = -1;
  int saved_ = -1;
};

}  // namespace lensmoor::test
