/*
 * Reads the writer inputs' settings maps into encoder configurations: videoEncoderConfig and
 * audioEncoderConfig check the codec entry, then pull required and optional numbers through
 * positiveInteger and positiveNumber, and return the first error found. budgetedFrameRate picks
 * the frame rate the video encoder plans for from a frame duration, falling back to the configured
 * rate.
 */
#include "platform/writer/encoder_config.h"

#include <cmath>
#include <limits>

namespace platform {
namespace {

// Cameras that state no rate deliver 30 frames a second.
constexpr double kDefaultFrameRate = 30;
// Faster than any camera: a shorter duration is a bogus stamp, not a rate.
constexpr double kMaxFrameRate = 1000;
// Beyond what the encoders and the MPEG-4 track header can describe.
constexpr std::int64_t kMaxDimension = 16384;

Error settingError(const char* key, const char* what) {
  return Error{std::string("writer settings: ") + key + " " + what};
}

// A positive integer entry, or why not.
Result<std::int64_t> positiveInteger(const Settings& map, const char* key, std::int64_t max) {
  const auto it = map.find(key);
  if (it == map.end()) return settingError(key, "is missing");
  if (!it->is_number()) return settingError(key, "is not a number");
  const double value = it->get<double>();
  // The negated comparison also rejects NaN, and the floor test rejects fractions, so 29.97 fails
  // while 30.0 passes as 30.
  if (!(value >= 1) || value > static_cast<double>(max) || value != std::floor(value)) {
    return settingError(key, "is out of range");
  }
  return static_cast<std::int64_t>(value);
}

// Unlike positiveInteger, this treats a missing, non-numeric, non-positive or infinite entry as
// absent, so optional hints never make reading fail.
std::optional<double> positiveNumber(const Settings& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

Status checkText(const Settings& map, const char* key, const char* expected) {
  const auto it = map.find(key);
  // An absent codec entry is accepted; only a present one must match.
  if (it == map.end()) return {};
  if (!it->is_string() || it->get<std::string>() != expected) {
    return settingError(key, (std::string("must be \"") + expected + "\"").c_str());
  }
  return {};
}

}  // namespace

Result<VideoEncoderConfig> videoEncoderConfig(const Settings& settings) {
  if (!settings.is_object()) return Error{"writer settings: video settings are not a map"};
  if (Status checked = checkText(settings, kVideoCodecKey, kVideoCodecTypeH264); !checked)
    return std::move(checked).error();
  VideoEncoderConfig config;
  auto width = positiveInteger(settings, kVideoWidthKey, kMaxDimension);
  if (!width) return std::move(width).error();
  auto height = positiveInteger(settings, kVideoHeightKey, kMaxDimension);
  if (!height) return std::move(height).error();
  // Both casts fit in int, because positiveInteger caps the values at 16384.
  config.width = static_cast<int>(width.value());
  config.height = static_cast<int>(height.value());
  config.expectedFrameRate = kDefaultFrameRate;

  const auto props = settings.find(kVideoCompressionPropertiesKey);
  // A compression-properties entry that is not a map is ignored, which leaves the defaults in
  // place.
  if (props != settings.end() && props->is_object()) {
    if (props->contains(kVideoAverageBitRateKey)) {
      auto rate = positiveInteger(*props, kVideoAverageBitRateKey, std::numeric_limits<std::int32_t>::max());
      if (!rate) return std::move(rate).error();
      config.averageBitRate = rate.value();
    }
    if (auto rate = positiveNumber(*props, kVideoExpectedSourceFrameRateKey)) {
      config.expectedFrameRate = *rate;
    }
    // Assigned every time, so an unusable interval leaves the field empty instead of failing.
    config.maxKeyFrameIntervalSeconds = positiveNumber(*props, kVideoMaxKeyFrameIntervalDurationKey);
  }
  return config;
}

double budgetedFrameRate(const VideoEncoderConfig& config, const MediaTime& frameDuration) {
  if (frameDuration.isValid() && frameDuration.value > 0 && frameDuration.timescale > 0) {
    // For example, a duration of 1001/30000 s gives about 29.97 fps, while a duration under a
    // millisecond gives more than 1000 and falls through to the configured rate.
    const double rate = 1.0 / frameDuration.seconds();
    if (std::isfinite(rate) && rate <= kMaxFrameRate) return rate;
  }
  // Guards a config built by hand with no rate; a config read by videoEncoderConfig always has a
  // positive rate.
  return config.expectedFrameRate > 0 ? config.expectedFrameRate : kDefaultFrameRate;
}

Result<AudioEncoderConfig> audioEncoderConfig(const Settings& settings) {
  if (!settings.is_object()) return Error{"writer settings: audio settings are not a map"};
  if (Status checked = checkText(settings, kFormatIDKey, kAudioFormatMPEG4AAC); !checked)
    return std::move(checked).error();
  // AAC's sampling-frequency table ends at 96 kHz; 8 channels is its largest
  // standard layout.
  auto rate = positiveInteger(settings, kSampleRateKey, 96000);
  if (!rate) return std::move(rate).error();
  auto channels = positiveInteger(settings, kNumberOfChannelsKey, 8);
  if (!channels) return std::move(channels).error();
  AudioEncoderConfig config;
  config.sampleRate = static_cast<int>(rate.value());
  config.channels = static_cast<int>(channels.value());
  if (settings.contains(kEncoderBitRateKey)) {
    // The bit rate is optional, but once present it must be a whole number from 1 to 2,000,000.
    auto bits = positiveInteger(settings, kEncoderBitRateKey, 2'000'000);
    if (!bits) return std::move(bits).error();
    config.bitRate = bits.value();
  }
  return config;
}

}  // namespace platform
