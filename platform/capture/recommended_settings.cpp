#include "platform/capture/recommended_settings.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// About a tenth of a bit per pixel and frame: camera content stays clean in
// H.264 at that density without making files needlessly large.
constexpr double kBitsPerPixelPerFrame = 0.1;
// Assumed when the camera's rate is unknown: the most common camera rate.
constexpr double kFallbackFrameRate = 30.0;
// AAC-LC is transparent for speech and most music at 64 kbit/s a channel.
constexpr std::int64_t kAacBitRatePerChannel = 64000;
// The AAC encoder spends at most 6144 bits a channel on 1024 samples, so a
// channel cannot carry more than 6 bits per sample period.
constexpr std::int64_t kAacMaxBitsPerSamplePerChannel = 6;

}  // namespace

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
  const std::int64_t perChannel =
      std::min(kAacBitRatePerChannel, kAacMaxBitsPerSamplePerChannel * std::int64_t{format.sampleRate});
  Settings settings = Settings::object();
  settings[kFormatIDKey] = kAudioFormatMPEG4AAC;
  settings[kSampleRateKey] = format.sampleRate;
  settings[kNumberOfChannelsKey] = format.channels;
  settings[kEncoderBitRateKey] = perChannel * format.channels;
  return settings;
}

}  // namespace platform
