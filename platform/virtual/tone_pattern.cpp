/*
 * Derives each sample from its index alone and keeps no state, so any stretch of samples can be
 * filled in any order; fillToneFrames copies one value into every channel of a frame.
 */
#include "platform/virtual/tone_pattern.h"

#include <cmath>
#include <numbers>

namespace platform::virtual_capture {
namespace {

// The tone lasts a tenth of each second.
constexpr std::int64_t kToneFractionOfSecond = 10;

std::int64_t positionInSecond(std::int64_t sampleIndex, std::int32_t sampleRate) {
  // % keeps the sign of a negative index, so at 48000 Hz index -1 gives -1 here and becomes 47999
  // on the next line.
  const std::int64_t position = sampleIndex % sampleRate;
  return position < 0 ? position + sampleRate : position;
}

}  // namespace

bool isToneSample(std::int64_t sampleIndex, std::int32_t sampleRate) {
  if (sampleRate <= 0) return false;
  // Multiplying avoids a truncating division: at 44100 Hz position 4409 gives 44090, which is a
  // tone sample, and 4410 gives 44100, which is silent.
  return positionInSecond(sampleIndex, sampleRate) * kToneFractionOfSecond < sampleRate;
}

std::int16_t toneSampleValue(std::int64_t sampleIndex, std::int32_t sampleRate) {
  if (!isToneSample(sampleIndex, sampleRate)) return 0;
  // The phase restarts at each whole second, so every beep starts alike.
  const double t = static_cast<double>(positionInSecond(sampleIndex, sampleRate)) / sampleRate;
  return static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * kToneFrequency * t)));
}

void fillToneFrames(std::int16_t* out, std::int64_t firstSample, std::int64_t frames, std::int32_t sampleRate,
                    std::int32_t channels) {
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int16_t value = toneSampleValue(firstSample + i, sampleRate);
    for (std::int32_t c = 0; c < channels; ++c) *out++ = value;
  }
}

}  // namespace platform::virtual_capture
