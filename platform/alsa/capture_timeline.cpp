/*
 * Turns measured capture times into gap-free presentation stamps by counting samples from an
 * anchor time, and re-anchors when a measurement strays beyond tolerance.
 */
#include "platform/alsa/capture_timeline.h"

#include <cstdlib>

#include "platform/media/host_clock.h"

namespace platform::alsa {

std::int64_t CaptureTimeline::expectedNanoseconds() const {
  // Whole seconds apart from the rest, so that long takes cannot overflow.
  const std::int64_t seconds = framesSinceAnchor_ / sampleRate_;
  const std::int64_t rest = framesSinceAnchor_ % sampleRate_;
  // At 48000 Hz, 72000 frames give 1 s plus 24000 * 1e9 / 48000 = 0.5 s past the anchor.
  return *anchor_ + seconds * kHostTimescale + rest * kHostTimescale / sampleRate_;
}

MediaTime CaptureTimeline::stamp(std::int64_t measuredNanoseconds, std::int64_t frames) {
  if (anchor_ && std::llabs(measuredNanoseconds - expectedNanoseconds()) > tolerance_) anchor_.reset();
  if (!anchor_) {
    anchor_ = measuredNanoseconds;
    framesSinceAnchor_ = 0;
  }
  const std::int64_t start = expectedNanoseconds();
  framesSinceAnchor_ += frames;
  return MediaTime::make(start, kHostTimescale);
}

}  // namespace platform::alsa
