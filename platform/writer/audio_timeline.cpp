#include "platform/writer/audio_timeline.h"

#include <algorithm>

namespace platform {

AudioTimeline::AudioTimeline(std::int64_t start, std::int64_t tolerance)
    : next_(start), tolerance_(std::max<std::int64_t>(tolerance, 0)) {}

AudioPlacement AudioTimeline::place(std::int64_t position, std::int64_t count) {
  AudioPlacement placement;
  if (count <= 0) return placement;
  // The first run is placed exactly: there is no jitter to absorb yet, and
  // what lies before the start must be cut.
  const std::int64_t tolerance = placedAny_ ? tolerance_ : 0;
  const std::int64_t delta = position - next_;
  if (delta > tolerance) {
    placement.silenceBefore = delta;
  } else if (delta < -tolerance) {
    placement.skipFront = std::min(-delta, count);
  }
  placement.keep = count - placement.skipFront;
  if (placement.keep > 0) {
    next_ += placement.silenceBefore + placement.keep;
    placedAny_ = true;
  } else {
    placement.silenceBefore = 0;
  }
  return placement;
}

}  // namespace platform
