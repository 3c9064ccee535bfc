/*
 * Runs one body at a time on its own thread and lets it sleep against the host clock until a
 * deadline or a stop. start and stop hold controlMutex_ and so never interleave. The stop flag is
 * set under mutex_ and then wake_ is notified, so a body sleeping in sleepUntil or
 * sleepUntilStopped wakes at once.
 */
#include "platform/capture/virtual/stream_thread.h"

#include <chrono>

#include "platform/dispatch/dcheck.h"
#include "platform/media/host_clock.h"

namespace platform::virtual_capture {

std::int64_t hostNanosecondsNow() { return hostTimeNow().value; }

void StreamThread::start(std::function<void(StreamThread&)> body) {
  std::lock_guard control(controlMutex_);
  LENSMOOR_DCHECK(thread_.get_id() != std::this_thread::get_id());
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared only after the old body has been joined, so that body cannot miss its stop and the
    // new body does not begin already stopped.
    stopRequested_ = false;
  }
  thread_ = std::thread([this, body = std::move(body)] { body(*this); });
}

void StreamThread::stop() {
  std::lock_guard control(controlMutex_);
  LENSMOOR_DCHECK(thread_.get_id() != std::this_thread::get_id());
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool StreamThread::sleepUntil(std::int64_t hostNanoseconds) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopRequested_) return false;
    const std::int64_t now = hostNanosecondsNow();
    if (now >= hostNanoseconds) return true;
    // Relative waits, each checked against the host clock again: the
    // deadline belongs to the host clock, not to the library's.
    wake_.wait_for(lock, std::chrono::nanoseconds(hostNanoseconds - now));
  }
}

void StreamThread::sleepUntilStopped() {
  std::unique_lock lock(mutex_);
  // The predicate is checked again after every wakeup, so a spurious wakeup does not end the
  // sleep.
  wake_.wait(lock, [this] { return stopRequested_; });
}

}  // namespace platform::virtual_capture
