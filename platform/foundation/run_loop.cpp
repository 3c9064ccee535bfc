#include "platform/foundation/run_loop.h"

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/main_thread.h"

namespace platform {

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::run() {
  LENSMOOR_DCHECK(isMainThread());
  MutexLock lock(mutex_);
  stopped_.wait(lock.native(), [this] {
    mutex_.assertHeld();
    return stopRequested_;
  });
  // One stop ends one run, so a test may run the loop again.
  stopRequested_ = false;
}

void RunLoop::stop() {
  {
    MutexLock lock(mutex_);
    stopRequested_ = true;
  }
  stopped_.notify_all();
}

}  // namespace platform
