#pragma once

#include <cstdint>
#include <optional>

#include "platform/media/media_time.h"

namespace platform::alsa {

// Time stamps for consecutive reads of a capture stream. Reads follow each
// other without a gap in time, as their samples do: each read starts where
// the last one ended, counted in samples, so jitter in the measured times
// never becomes a gap or an overlap. The measured time takes over when it
// strays further than `tolerance` (the sound card's clock and the host's
// drift apart) and after a discontinuity (an overrun lost samples: the lost
// span stays a gap). Pure.
// Owner: the microphone's capture thread.
class CaptureTimeline {
 public:
  CaptureTimeline(std::int32_t sampleRate, std::int64_t toleranceNanoseconds)
      : sampleRate_(sampleRate), tolerance_(toleranceNanoseconds) {}

  // The presentation time of a read of `frames` whose first sample was
  // captured at `measuredNanoseconds` on the host clock.
  MediaTime stamp(std::int64_t measuredNanoseconds, std::int64_t frames);
  // Samples were lost: the next read takes its measured time.
  void markDiscontinuity() { anchor_.reset(); }

 private:
  std::int64_t expectedNanoseconds() const;

  std::int32_t sampleRate_;
  std::int64_t tolerance_;
  std::optional<std::int64_t> anchor_;  // host time of the anchor sample
  std::int64_t framesSinceAnchor_ = 0;
};

}  // namespace platform::alsa
