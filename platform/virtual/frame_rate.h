#pragma once

#include "platform/capture/capture_device.h"
#include "platform/media/media_time.h"

namespace platform::virtual_capture {

// The duration of one frame at `framesPerSecond` as an exact fraction where
// the rate has at most six decimals (30 gives 1/30, 29.97 gives
// 1000/29970); otherwise the nearest fraction with a microsecond-fine scale.
// Invalid for rates that are not above 0.
MediaTime frameDurationForRate(double framesPerSecond);

// A frame-rate range with its durations: the shortest is 1 / maximum.
FrameRateRange makeFrameRateRange(double minimum, double maximum);

}  // namespace platform::virtual_capture
