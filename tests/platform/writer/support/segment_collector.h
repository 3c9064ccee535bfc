/*
 * Keeps every segment the writer delivers, with its type and the delivering thread, behind one
 * mutex, and wakes waiters through one condition variable after each delivery or completion. The
 * closure from completion() counts its calls and notes its thread, and deliveries that arrive
 * after the first completion are counted apart, so tests can check both once finishWriting is
 * done. Tests block in waitForSegments or waitForCompletion, then read copies through the const
 * accessors.
 */
#pragma once

// A writer delegate that keeps every segment and notes what the writer must
// never do: deliver after its finish completion, or call the completion
// twice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/writer/asset_writer.h"

namespace lensmoor::test {

struct Segment {
  std::vector<std::uint8_t> bytes;
  int type = 0;
  std::thread::id thread;
};

class SegmentCollector final : public platform::AssetWriterDelegate {
 public:
  void assetWriter(platform::AssetWriter& /*writer*/, std::span<const std::uint8_t> data, int segmentType) override {
    // The hook is copied under the lock but called after it is released, so a hook may call back
    // into the collector without deadlocking on the non-recursive mutex.
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (completions_ > 0) ++deliveriesAfterCompletion_;
      segments_.push_back(Segment{{data.begin(), data.end()}, segmentType, std::this_thread::get_id()});
      hook = onSegment_;
    }
    changed_.notify_all();
    if (hook) hook();
  }

  // A completion for finishWriting that records its call.
  std::function<void()> completion() {
    // The closure holds this, so the collector must outlive every completion handed to the writer.
    return [this] {
      {
        std::lock_guard lock(mutex_);
        ++completions_;
        completionThread_ = std::this_thread::get_id();
      }
      changed_.notify_all();
    };
  }

  bool waitForCompletion(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    // Both waits share changed_, so the predicate is what filters out wakes meant for the other
    // wait and spurious ones.
    return changed_.wait_for(lock, limit, [&] { return completions_ > 0; });
  }
  bool waitForSegments(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return segments_.size() >= count; });
  }
  // Runs on the writer's thread after each delivery.
  void setOnSegment(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onSegment_ = std::move(hook);
  }

  std::vector<Segment> segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
  }
  int completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
  }
  int deliveriesAfterCompletion() const {
    std::lock_guard lock(mutex_);
    return deliveriesAfterCompletion_;
  }
  std::thread::id completionThread() const {
    std::lock_guard lock(mutex_);
    return completionThread_;
  }
  std::vector<std::uint8_t> concatenated() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> all;
    for (const auto& s : segments_) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Segment> segments_;
  std::function<void()> onSegment_;
  int completions_ = 0;
  int deliveriesAfterCompletion_ = 0;
  std::thread::id completionThread_;
};

}  // namespace lensmoor::test
