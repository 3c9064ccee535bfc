#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/foundation/mutex.h"

namespace platform {

// Runs one task once its delay has passed, on a thread of its own, unless it
// is cancelled or replaced by a later arm first. At most one task is pending.
// The thread starts with the first arm and sleeps while nothing is pending.
// Thread-safe: arm and cancel from any thread, the task's own included. A
// cancel does not wait for a task that has already begun, so the task itself
// must find out whether it still has work to do.
// The destructor must not run on the timer's thread.
class DeadlineTimer {
 public:
  // `label` names the timer's thread.
  explicit DeadlineTimer(std::string label) : label_(std::move(label)) {}
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  void arm(std::chrono::nanoseconds delay, std::function<void()> task) LENSMOOR_EXCLUDES(mutex_);
  void cancel() LENSMOOR_EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as every stamp
  void run() LENSMOOR_EXCLUDES(mutex_);

  const std::string label_;
  Mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_ LENSMOOR_GUARDED_BY(mutex_);  // empty when nothing is pending
  Clock::time_point deadline_ LENSMOOR_GUARDED_BY(mutex_);
  bool stopping_ LENSMOOR_GUARDED_BY(mutex_) = false;
  std::thread thread_ LENSMOOR_GUARDED_BY(mutex_);
};

}  // namespace platform
