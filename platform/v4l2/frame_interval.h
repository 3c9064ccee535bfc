#pragma once

#include <linux/videodev2.h>

#include "platform/capture/capture_device.h"
#include "platform/media/media_time.h"

namespace platform::v4l2 {

// Frame intervals as the driver gives them (seconds a frame, as a fraction)
// and as the capture layer shows them. Pure.

// Exact comparison: a shorter interval is a higher rate.
bool shorter(const v4l2_fract& a, const v4l2_fract& b);
bool sameInterval(const v4l2_fract& a, const v4l2_fract& b);
bool isUsableInterval(const v4l2_fract& interval);

// numerator/denominator seconds, reduced. A denominator beyond 32 signed
// bits is scaled down (no driver reports such a fine interval).
MediaTime durationFromInterval(const v4l2_fract& interval);
// The interval to ask the driver for: the duration reduced to lowest terms,
// so 1000000/30000000 s becomes 1/30. Nothing usable for an invalid or
// non-positive duration.
v4l2_fract intervalFromDuration(const MediaTime& duration);

// The range from the shortest to the longest interval, as rates and durations.
FrameRateRange frameRateRange(const v4l2_fract& shortest, const v4l2_fract& longest);

}  // namespace platform::v4l2
