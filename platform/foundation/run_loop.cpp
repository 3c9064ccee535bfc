#include "platform/foundation/run_loop.h"

namespace platform {

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::run() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopRequested_; });
  // One stop ends one run, so a test may run the loop again.
  stopRequested_ = false;
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  stopped_.notify_all();
}

}  // namespace platform
