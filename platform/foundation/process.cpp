#include "platform/foundation/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/queued_line_writer.h"

namespace platform {

namespace {

// How long the exit waits on a console that takes nothing: a live reader
// takes the few lines still queued in far less, and a suspended terminal or
// an unread pipe must not keep a finished process alive.
constexpr std::chrono::milliseconds kConsolePatience{2000};

}  // namespace

void exitProcess(int status) {
  flushStandardErrorLines(kConsolePatience);
  // _Exit, not exit: other threads may still be running and touching static
  // objects, so destructors must not run under them.
  // Only the output streams: flushing every stream would wait for the lock
  // of standard input, which a thread blocked in a read may hold for ever.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace platform
