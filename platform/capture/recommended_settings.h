#pragma once

#include <cstdint>

#include "platform/media/format_description.h"
#include "platform/media/settings.h"

namespace platform {

// The writer settings that the data outputs recommend, as pure functions of
// what they are connected to.

// A default average bit rate for H.264 at this size and rate.
std::int64_t defaultVideoBitRate(VideoDimensions size, double frameRate);
// Codec, width, height and compression properties (average bit rate,
// expected frame rate, a one-second key-frame interval).
Settings recommendedVideoSettings(VideoDimensions size, double frameRate);
// The AAC sampling frequency nearest to `sampleRate`.
std::int32_t nearestAacSampleRate(std::int32_t sampleRate);
// AAC at the AAC rate nearest to the microphone's and its channel count
// (at most 8), with a bit rate.
Settings recommendedAudioSettings(AudioFormat format);

}  // namespace platform
