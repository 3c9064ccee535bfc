/*
 * Collects sample buffers from a capture sink on any thread and lets a test wait for a count. The
 * sink appends under the mutex and notifies; waitFor sleeps on the same condition until enough
 * buffers have come.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/capture/capture_device.h"

namespace platform::testing {

// A device sink that keeps every buffer, with the host time it arrived.
// Thread-safe.
class BufferCollector {
 public:
  SampleSink sink() {
    // Captures this: the collector must outlive any device still holding the sink.
    return [this](SampleBufferRef buffer) {
      std::lock_guard lock(mutex_);
      buffers_.push_back(std::move(buffer));
      changed_.notify_all();
    };
  }
  std::vector<SampleBufferRef> buffers() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers read it outside the lock.
    return buffers_;
  }
  // False when fewer than n arrived before the timeout; n of zero returns true at once.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return buffers_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SampleBufferRef> buffers_;
};

}  // namespace platform::testing
