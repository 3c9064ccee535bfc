#include "platform/dispatch/deadline_timer.h"

#include <utility>

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/thread_name.h"

namespace platform {

DeadlineTimer::~DeadlineTimer() {
  std::thread thread;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    task_ = nullptr;
    thread = std::move(thread_);
  }
  changed_.notify_all();
  if (thread.joinable()) {
    LENSMOOR_DCHECK(thread.get_id() != std::this_thread::get_id());  // it would wait for itself
    thread.join();
  }
}

void DeadlineTimer::arm(std::chrono::nanoseconds delay, std::function<void()> task) {
  {
    MutexLock lock(mutex_);
    task_ = std::move(task);
    deadline_ = Clock::now() + delay;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void DeadlineTimer::cancel() {
  std::function<void()> dropped;
  {
    MutexLock lock(mutex_);
    dropped = std::move(task_);
    task_ = nullptr;
  }
  changed_.notify_all();
  // What the task captured is released here, outside the lock.
}

void DeadlineTimer::run() {
  setCurrentThreadName(label_);
  MutexLock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (task_ == nullptr) {
      changed_.wait(lock.native());
      continue;
    }
    // An arm, a cancel or the destructor wakes the wait early: look again.
    if (const Clock::time_point deadline = deadline_; Clock::now() < deadline) {
      changed_.wait_until(lock.native(), deadline);
      continue;
    }
    std::function<void()> task = std::move(task_);
    task_ = nullptr;
    lock.unlock();
    task();
    task = nullptr;  // release what the task holds before taking the lock again
    lock.lock();
  }
}

}  // namespace platform
