#pragma once

// A delegate that records what reaches the capture layer's outputs, and a
// wait for what their queues hold.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "platform/capture/capture_output.h"
#include "platform/dispatch/dispatch_queue.h"

namespace lensmoor::test {

// Records every call with its output, on whichever queue it comes.
class RecordingDelegate final : public platform::SampleBufferDelegate {
 public:
  void captureOutput(platform::CaptureOutput& output, const platform::SampleBufferRef& buffer,
                     platform::CaptureConnection&) override {
    std::lock_guard lock(mutex_);
    received_[&output].push_back(buffer);
    changed_.notify_all();
  }
  std::vector<platform::SampleBufferRef> received(const platform::CaptureOutput& output) const {
    std::lock_guard lock(mutex_);
    auto it = received_.find(&output);
    return it == received_.end() ? std::vector<platform::SampleBufferRef>{} : it->second;
  }
  std::size_t count(const platform::CaptureOutput& output) const { return received(output).size(); }
  // Waits until `output` has had at least `n` buffers.
  bool waitFor(const platform::CaptureOutput& output, std::size_t n,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      auto it = received_.find(&output);
      return it != received_.end() && it->second.size() >= n;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<const platform::CaptureOutput*, std::vector<platform::SampleBufferRef>> received_;
};

// Waits until every task submitted to `queue` so far has run.
inline void drain(platform::DispatchQueue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  queue.async([done] { done->set_value(); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace lensmoor::test
