#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/media/drop_reason.h"
#include "platform/media/format_description.h"

namespace platform {

// A snapshot of drop counts by reason and medium. Value type.
struct DropCounts {
  std::array<std::uint64_t, kDropReasonCount> video{};
  std::array<std::uint64_t, kDropReasonCount> audio{};

  std::uint64_t of(DropReason reason, MediaType medium) const {
    return (medium == MediaType::audio ? audio : video)[static_cast<std::size_t>(reason)];
  }
  std::uint64_t of(DropReason reason) const { return of(reason, MediaType::video) + of(reason, MediaType::audio); }
  std::uint64_t total() const;
  // What was counted since `earlier`.
  DropCounts since(const DropCounts& earlier) const;
  // "video: late at output 2; audio: writer not ready 1", or "none".
  std::string describe() const;
  friend bool operator==(const DropCounts&, const DropCounts&) = default;
};

// Counts drops as they happen. Nothing is printed: the console's texts are
// fixed; tests and benchmarks read the counts.
// Thread-safe (relaxed atomics: counts, not ordering).
class DropCounter {
 public:
  void add(DropReason reason, MediaType medium, std::uint64_t count = 1);
  DropCounts counts() const;

 private:
  std::array<std::atomic<std::uint64_t>, kDropReasonCount> video_{};
  std::array<std::atomic<std::uint64_t>, kDropReasonCount> audio_{};
};

// The process's one counter, which every drop of the capture path adds to.
DropCounter& processDrops();

// Shorthand for processDrops().add(...).
inline void countDrop(DropReason reason, MediaType medium, std::uint64_t count = 1) {
  processDrops().add(reason, medium, count);
}

}  // namespace platform
