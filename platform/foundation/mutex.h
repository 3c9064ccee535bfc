#pragma once

#include <mutex>

#include "platform/foundation/thread_annotations.h"

namespace platform {

// std::mutex as clang's lock analysis sees it. Guarded members name it in
// LENSMOOR_GUARDED_BY; take it with MutexLock (std::lock_guard is not
// annotated, so the analysis would not see the lock held).
class LENSMOOR_CAPABILITY("mutex") Mutex {
 public:
  void lock() LENSMOOR_ACQUIRE() { mutex_.lock(); }
  void unlock() LENSMOOR_RELEASE() { mutex_.unlock(); }
  bool try_lock() LENSMOOR_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // Tells the analysis the lock is held where it cannot see it: inside a
  // condition variable's predicate, which runs with the lock taken.
  void assertHeld() const LENSMOOR_ASSERT_CAPABILITY(this) {}

  std::mutex& native() LENSMOOR_RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope; can give it up early and take it again.
class LENSMOOR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) LENSMOOR_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~MutexLock() LENSMOOR_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() LENSMOOR_ACQUIRE() { lock_.lock(); }
  void unlock() LENSMOOR_RELEASE() { lock_.unlock(); }

  // For std::condition_variable::wait, which gives the lock up while it
  // sleeps and holds it again when it returns.
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace platform
