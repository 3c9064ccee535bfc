#include "platform/foundation/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void exitProcess(int status) {
  // _Exit, not exit: other threads may still be running and touching static
  // objects, so destructors must not run under them.
  // Only the output streams: flushing every stream would wait for the lock
  // of standard input, which a thread blocked in a read may hold for ever.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace platform
