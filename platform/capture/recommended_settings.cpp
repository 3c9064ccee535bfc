#include "platform/capture/recommended_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

// About a tenth of a bit per pixel and frame: camera content stays clean in
// H.264 at that density without making files needlessly large.
constexpr double kBitsPerPixelPerFrame = 0.1;
// Assumed when the camera's rate is unknown: the most common camera rate.
constexpr double kFallbackFrameRate = 30.0;
// FFmpeg's AAC-LC encoder needs 96 kbit/s a channel to keep loud steady
// tones clean: at 64 it now and then bursts 20-40 ms of a pure tone by a
// third, depending on how the tone's phase meets its frames.
constexpr std::int64_t kAacBitRatePerChannel = 96000;
// The AAC encoder spends at most 6144 bits a channel on 1024 samples, so a
// channel cannot carry more than 6 bits per sample period.
constexpr std::int64_t kAacMaxBitsPerSamplePerChannel = 6;

// The sampling frequencies that AAC can signal and its encoder takes.
constexpr std::int32_t kAacSampleRates[] = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                            32000, 44100, 48000, 64000, 88200, 96000};
// AAC's standard channel configurations end at 8 (7.1).
constexpr std::int32_t kAacMaxChannels = 8;

}  // namespace

std::int32_t nearestAacSampleRate(std::int32_t sampleRate) {
  std::int32_t best = kAacSampleRates[0];
  for (std::int32_t rate : kAacSampleRates) {
    // A tie goes to the higher rate, which keeps more of the sound.
    if (std::llabs(std::int64_t{rate} - sampleRate) <= std::llabs(std::int64_t{best} - sampleRate)) best = rate;
  }
  return best;
}

std::int64_t defaultVideoBitRate(VideoDimensions size, double frameRate) {
  const double rate = std::isfinite(frameRate) && frameRate > 0 ? frameRate : kFallbackFrameRate;
  const double pixels = static_cast<double>(std::max(size.width, 0)) * std::max(size.height, 0);
  return static_cast<std::int64_t>(std::llround(pixels * rate * kBitsPerPixelPerFrame));
}

Settings recommendedVideoSettings(VideoDimensions size, double frameRate) {
  const double rate = std::isfinite(frameRate) && frameRate > 0 ? frameRate : kFallbackFrameRate;
  Settings compression = Settings::object();
  compression[kVideoAverageBitRateKey] = defaultVideoBitRate(size, rate);
  compression[kVideoExpectedSourceFrameRateKey] = rate;
  compression[kVideoMaxKeyFrameIntervalDurationKey] = 1;
  Settings settings = Settings::object();
  settings[kVideoCodecKey] = kVideoCodecTypeH264;
  settings[kVideoWidthKey] = size.width;
  settings[kVideoHeightKey] = size.height;
  settings[kVideoCompressionPropertiesKey] = std::move(compression);
  return settings;
}

Settings recommendedAudioSettings(AudioFormat format) {
  // What AAC can carry; the writer resamples the microphone's sound to it.
  const std::int32_t sampleRate = nearestAacSampleRate(format.sampleRate);
  const std::int32_t channels = std::clamp(format.channels, 1, kAacMaxChannels);
  const std::int64_t perChannel =
      std::min(kAacBitRatePerChannel, kAacMaxBitsPerSamplePerChannel * std::int64_t{sampleRate});
  Settings settings = Settings::object();
  settings[kFormatIDKey] = kAudioFormatMPEG4AAC;
  settings[kSampleRateKey] = sampleRate;
  settings[kNumberOfChannelsKey] = channels;
  settings[kEncoderBitRateKey] = perChannel * channels;
  return settings;
}

}  // namespace platform
