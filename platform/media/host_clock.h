#pragma once

#include "platform/media/media_time.h"

namespace platform {

// Nanoseconds: the resolution of the monotonic clock.
inline constexpr std::int32_t kHostTimescale = 1'000'000'000;

// The one clock every capture time stamp comes from: CLOCK_MONOTONIC, in
// kHostTimescale units. Cameras and microphones stamp with it, so their
// buffers line up with each other.
MediaTime hostTimeNow();

}  // namespace platform
