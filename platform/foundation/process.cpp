#include "platform/foundation/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void exitProcess(int status) {
  // _Exit, not exit: other threads may still be running and touching static
  // objects, so destructors must not run under them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace platform
