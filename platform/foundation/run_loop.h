#pragma once

#include <condition_variable>

#include "platform/foundation/mutex.h"

namespace platform {

// The main thread's run loop. Work in this system reaches other threads
// through dispatch queues, so the main loop only has to keep the process
// alive until something calls exitProcess.
// Owner: the main thread runs it; stop() may be called from any thread.
class RunLoop {
 public:
  static RunLoop& main();

  // Blocks until stop() is called (tests); in the programs, forever. A stop
  // made before run() ends the next run at once.
  void run();
  void stop();

 private:
  RunLoop() = default;

  Mutex mutex_;
  std::condition_variable stopped_;
  bool stopRequested_ LENSMOOR_GUARDED_BY(mutex_) = false;
};

}  // namespace platform
