// Stand-in for platform_foundation's exitProcess while that library is not
// built; linked into this folder's tests only.
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/process.h"

namespace platform {

void exitProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace platform
