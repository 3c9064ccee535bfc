#pragma once

#include <condition_variable>
#include <cstdint>

#include "platform/foundation/mutex.h"

namespace platform {

// Wakes a writer's thread when an input got a buffer or a request came in.
// The thread reads the generation before it looks for work and waits only
// while nothing has happened since, so no wake-up is lost.
// Thread-safe: notified from any thread, waited on by the writer's thread.
class WorkSignal {
 public:
  std::uint64_t generation() const {
    MutexLock lock(mutex_);
    return generation_;
  }
  void notify() {
    {
      MutexLock lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }
  void waitPast(std::uint64_t seen) {
    MutexLock lock(mutex_);
    changed_.wait(lock.native(), [&] {
      mutex_.assertHeld();
      return generation_ != seen;
    });
  }

 private:
  mutable Mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ LENSMOOR_GUARDED_BY(mutex_) = 0;
};

}  // namespace platform
