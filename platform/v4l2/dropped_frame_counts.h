#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/drop_counter.h"

namespace platform::v4l2 {

// Frames a camera lost instead of delivering, by reason. Value type.
struct DroppedFrameCounts {
  std::uint64_t skippedByDriver = 0;  // sequence numbers never dequeued: the driver had no free buffer
  std::uint64_t flaggedCorrupt = 0;   // the driver marked the buffer as erroneous
  std::uint64_t incomplete = 0;       // fewer bytes than a whole frame
  std::uint64_t undecodable = 0;      // MJPEG that did not decode to a picture of the stream's size

  std::uint64_t total() const { return skippedByDriver + flaggedCorrupt + incomplete + undecodable; }
  friend bool operator==(const DroppedFrameCounts&, const DroppedFrameCounts&) = default;
};

// The counts as the streaming thread adds to them and anyone reads them.
// Thread-safe.
class DroppedFrameCounter {
 public:
  // Each also goes to the process's drop counter.
  void addSkippedByDriver(std::uint64_t n) {
    skippedByDriver_.fetch_add(n, std::memory_order_relaxed);
    countDrop(DropReason::driverSkipped, MediaType::video, n);
  }
  void addFlaggedCorrupt() {
    flaggedCorrupt_.fetch_add(1, std::memory_order_relaxed);
    countDrop(DropReason::corrupt, MediaType::video);
  }
  void addIncomplete() {
    incomplete_.fetch_add(1, std::memory_order_relaxed);
    countDrop(DropReason::incomplete, MediaType::video);
  }
  void addUndecodable() {
    undecodable_.fetch_add(1, std::memory_order_relaxed);
    countDrop(DropReason::undecodable, MediaType::video);
  }

  DroppedFrameCounts counts() const {
    return DroppedFrameCounts{
        skippedByDriver_.load(std::memory_order_relaxed), flaggedCorrupt_.load(std::memory_order_relaxed),
        incomplete_.load(std::memory_order_relaxed), undecodable_.load(std::memory_order_relaxed)};
  }

 private:
  std::atomic<std::uint64_t> skippedByDriver_{0};
  std::atomic<std::uint64_t> flaggedCorrupt_{0};
  std::atomic<std::uint64_t> incomplete_{0};
  std::atomic<std::uint64_t> undecodable_{0};
};

}  // namespace platform::v4l2
