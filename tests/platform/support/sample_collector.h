#pragma once

// A device sink for the device tests: keeps every buffer a camera or
// microphone delivers, with the host time it arrived.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/media/host_clock.h"

namespace lensmoor::test {

// Thread-safe: the device's thread adds, the test reads.
class SampleCollector {
 public:
  struct Received {
    platform::SampleBufferRef buffer;
    platform::MediaTime arrivedAt;
  };

  platform::SampleSink sink() {
    return [this](platform::SampleBufferRef buffer) {
      const platform::MediaTime now = platform::hostTimeNow();
      std::lock_guard lock(mutex_);
      received_.push_back({std::move(buffer), now});
      changed_.notify_all();
    };
  }

  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<platform::SampleBufferRef> buffers() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::SampleBufferRef> buffers;
    for (const Received& r : received_) buffers.push_back(r.buffer);
    return buffers;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Received> received_;
};

}  // namespace lensmoor::test
