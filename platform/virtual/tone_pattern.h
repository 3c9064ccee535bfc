#pragma once

#include <cstdint>

namespace platform::virtual_capture {

// The sound of a virtual microphone: silence, except for a 1 kHz tone at
// half amplitude during the first 100 ms of each whole second of the host
// clock, so that it lines up with the camera's flash. Samples are counted
// on the host clock: sample n is the instant n / sampleRate seconds.

inline constexpr double kToneFrequency = 1000.0;
inline constexpr std::int16_t kToneAmplitude = 16384;  // half of full scale

// True when sample `sampleIndex` lies in the first 100 ms of its second.
bool isToneSample(std::int64_t sampleIndex, std::int32_t sampleRate);

// The value of one sample (every channel carries the same).
std::int16_t toneSampleValue(std::int64_t sampleIndex, std::int32_t sampleRate);

// Fills `frames` interleaved frames of `channels` samples, starting at
// sample `firstSample`.
void fillToneFrames(std::int16_t* out, std::int64_t firstSample, std::int64_t frames, std::int32_t sampleRate,
                    std::int32_t channels);

}  // namespace platform::virtual_capture
