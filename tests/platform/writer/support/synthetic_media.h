#pragma once

// Synthetic camera frames and microphone buffers for the writer's tests,
// stamped like capture buffers (nanosecond host timescale).

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "platform/media/host_clock.h"
#include "platform/media/sample_buffer.h"

namespace lensmoor::test {

inline platform::MediaTime hostTime(double seconds) {
  return platform::MediaTime::fromSeconds(seconds, platform::kHostTimescale);
}

// A yuv420p frame with a pattern that moves with `index`, so the encoder
// has real work.
inline platform::SampleBufferRef videoFrame(int width, int height, int index, double seconds,
                                            double durationSeconds = 1.0 / 30) {
  auto data = std::make_shared<platform::MediaData>();
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
  const std::size_t chromaSize = static_cast<std::size_t>(chromaWidth) * chromaHeight;
  data->bytes.resize(lumaSize + 2 * chromaSize);
  data->planeOffset = {0, lumaSize, lumaSize + chromaSize};
  data->planeStride = {width, chromaWidth, chromaWidth};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      data->bytes[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>((x + 3 * index) ^ (y + index));
    }
  }
  for (std::size_t i = 0; i < 2 * chromaSize; ++i) {
    data->bytes[lumaSize + i] = static_cast<std::uint8_t>(128 + ((i / 64 + index) % 32));
  }
  platform::SampleTimingInfo timing{hostTime(durationSeconds), hostTime(seconds), platform::MediaTime::invalid()};
  return platform::SampleBuffer::create(std::move(data),
                                        platform::FormatDescription(platform::VideoFormat{{width, height}}), timing, 1);
}

// Interleaved s16 PCM: a sine tone (frequency 0: silence) whose phase
// follows the absolute sample position, as a microphone would record it.
inline platform::SampleBufferRef audioBuffer(int sampleRate, int channels, std::int64_t firstSample,
                                             std::int64_t frames, double toneHz, double stampSeconds,
                                             double amplitude = 12000) {
  auto data = std::make_shared<platform::MediaData>();
  data->bytes.resize(static_cast<std::size_t>(frames * channels * 2));
  auto* samples = reinterpret_cast<std::int16_t*>(data->bytes.data());
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(firstSample + i) / sampleRate;
    const auto value =
        static_cast<std::int16_t>(toneHz > 0 ? amplitude * std::sin(2 * std::numbers::pi * toneHz * t) : 0);
    for (int c = 0; c < channels; ++c) samples[i * channels + c] = value;
  }
  platform::SampleTimingInfo timing{platform::MediaTime::make(frames, sampleRate), hostTime(stampSeconds),
                                    platform::MediaTime::invalid()};
  return platform::SampleBuffer::create(
      std::move(data), platform::FormatDescription(platform::AudioFormat{sampleRate, channels}), timing, frames);
}

}  // namespace lensmoor::test
