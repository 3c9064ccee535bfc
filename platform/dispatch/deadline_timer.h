#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

  void arm(std::chrono::nanoseconds delay, std::function<void()> task);
  void cancel();

 private:
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as every stamp
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;  // guarded by mutex_; empty when nothing is pending
  Clock::time_point deadline_;  // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  std::thread thread_;          // guarded by mutex_
};

}  // namespace platform
