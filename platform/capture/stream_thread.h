#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/mutex.h"

namespace platform {

// The thread on which a device streams. The body runs until it returns or
// is asked to stop; it sleeps only through its Run, so a stop wakes it at
// once.
// Owner: the device. start and stop from any thread; the body itself may
// call stop (a sink that stops its device), which only asks: the thread
// ends when the body returns.
class StreamThread {
 public:
  // What one start's body sees of its stop. Each start has its own, so a
  // body let go by a stop from within never sees a later start's flag.
  class Run {
   public:
    bool stopRequested() const;
    // Sleeps until the host clock reads `hostNanoseconds`. False when asked
    // to stop (at once, or while sleeping).
    bool sleepUntil(std::int64_t hostNanoseconds);
    // Sleeps until asked to stop.
    void sleepUntilStopped();

   private:
    friend class StreamThread;
    void requestStop();

    mutable Mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ LENSMOOR_GUARDED_BY(mutex_) = false;
  };

  StreamThread() = default;
  ~StreamThread() { stop(); }
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Stops a running body first (or joins one that ended by itself).
  void start(std::function<void(Run&)> body);
  // Asks the body to stop and returns once it has returned. True when it
  // waited for a body; false when none had started, or when called from
  // the body itself.
  bool stop();
  // Whether the caller is the body's thread.
  bool isCurrent() const { return bodyThread_.load() == std::this_thread::get_id(); }

 private:
  Mutex controlMutex_;  // serialises start and stop
  std::thread thread_ LENSMOOR_GUARDED_BY(controlMutex_);
  std::shared_ptr<Run> run_ LENSMOOR_GUARDED_BY(controlMutex_);
  std::atomic<std::thread::id> bodyThread_;
};

// The host clock in nanoseconds.
std::int64_t hostNanosecondsNow();

}  // namespace platform
