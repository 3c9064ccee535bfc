/*
 * DropCounter keeps one relaxed atomic per reason and medium. counts() copies them into a
 * DropCounts value, which then sums, subtracts and formats them. The process-wide counter behind
 * processDrops() is created on first use and never deleted.
 */
#include "platform/media/drop_counter.h"

namespace platform {

std::uint64_t DropCounts::total() const {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kDropReasonCount; ++i) sum += video[i] + audio[i];
  return sum;
}

DropCounts DropCounts::since(const DropCounts& earlier) const {
  DropCounts difference;
  for (std::size_t i = 0; i < kDropReasonCount; ++i) {
    // Each slot is subtracted on its own: 5 late video frames now against 3 in the earlier
    // snapshot gives 2.
    difference.video[i] = video[i] - earlier.video[i];
    difference.audio[i] = audio[i] - earlier.audio[i];
  }
  return difference;
}

std::string DropCounts::describe() const {
  std::string text;
  for (const auto& [name, counts] : {std::pair{"video", &video}, std::pair{"audio", &audio}}) {
    std::string part;
    for (std::size_t i = 0; i < kDropReasonCount; ++i) {
      // Zero counts are left out, and a medium with no drops is left out entirely; with nothing
      // counted at all the result is "none".
      if ((*counts)[i] == 0) continue;
      part += std::string(part.empty() ? "" : ", ") + std::string(dropReasonName(static_cast<DropReason>(i))) + " " +
              std::to_string((*counts)[i]);
    }
    if (part.empty()) continue;
    text += std::string(text.empty() ? "" : "; ") + name + ": " + part;
  }
  return text.empty() ? "none" : text;
}

void DropCounter::add(DropReason reason, MediaType medium, std::uint64_t count) {
  auto& slots = medium == MediaType::audio ? audio_ : video_;
  slots[static_cast<std::size_t>(reason)].fetch_add(count, std::memory_order_relaxed);
}

DropCounts DropCounter::counts() const {
  DropCounts snapshot;
  // Each slot is loaded separately, so a snapshot taken while other threads add may mix counts
  // from slightly different moments.
  for (std::size_t i = 0; i < kDropReasonCount; ++i) {
    snapshot.video[i] = video_[i].load(std::memory_order_relaxed);
    snapshot.audio[i] = audio_[i].load(std::memory_order_relaxed);
  }
  return snapshot;
}

DropCounter& processDrops() {
  // Never destroyed: device and writer threads may still count while the
  // process exits.
  static auto* const counter = new DropCounter();
  return *counter;
}

}  // namespace platform
