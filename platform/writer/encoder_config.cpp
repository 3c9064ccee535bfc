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
std::variant<std::int64_t, Error> positiveInteger(const Settings& map, const char* key, std::int64_t max) {
  const auto it = map.find(key);
  if (it == map.end()) return settingError(key, "is missing");
  if (!it->is_number()) return settingError(key, "is not a number");
  const double value = it->get<double>();
  if (!(value >= 1) || value > static_cast<double>(max) || value != std::floor(value)) {
    return settingError(key, "is out of range");
  }
  return static_cast<std::int64_t>(value);
}

std::optional<double> positiveNumber(const Settings& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Error> checkText(const Settings& map, const char* key, const char* expected) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  if (!it->is_string() || it->get<std::string>() != expected) {
    return settingError(key, (std::string("must be \"") + expected + "\"").c_str());
  }
  return std::nullopt;
}

}  // namespace

std::variant<VideoEncoderConfig, Error> videoEncoderConfig(const Settings& settings) {
  if (!settings.is_object()) return Error{"writer settings: video settings are not a map"};
  if (auto e = checkText(settings, kVideoCodecKey, kVideoCodecTypeH264)) return *e;
  VideoEncoderConfig config;
  auto width = positiveInteger(settings, kVideoWidthKey, kMaxDimension);
  if (auto* e = std::get_if<Error>(&width)) return *e;
  auto height = positiveInteger(settings, kVideoHeightKey, kMaxDimension);
  if (auto* e = std::get_if<Error>(&height)) return *e;
  config.width = static_cast<int>(std::get<std::int64_t>(width));
  config.height = static_cast<int>(std::get<std::int64_t>(height));
  config.expectedFrameRate = kDefaultFrameRate;

  const auto props = settings.find(kVideoCompressionPropertiesKey);
  if (props != settings.end() && props->is_object()) {
    if (props->contains(kVideoAverageBitRateKey)) {
      auto rate = positiveInteger(*props, kVideoAverageBitRateKey, std::numeric_limits<std::int32_t>::max());
      if (auto* e = std::get_if<Error>(&rate)) return *e;
      config.averageBitRate = std::get<std::int64_t>(rate);
    }
    if (auto rate = positiveNumber(*props, kVideoExpectedSourceFrameRateKey)) {
      config.expectedFrameRate = *rate;
    }
    config.maxKeyFrameIntervalSeconds = positiveNumber(*props, kVideoMaxKeyFrameIntervalDurationKey);
  }
  return config;
}

double budgetedFrameRate(const VideoEncoderConfig& config, const MediaTime& frameDuration) {
  if (frameDuration.isValid() && frameDuration.value > 0 && frameDuration.timescale > 0) {
    const double rate = 1.0 / frameDuration.seconds();
    if (std::isfinite(rate) && rate <= kMaxFrameRate) return rate;
  }
  return config.expectedFrameRate > 0 ? config.expectedFrameRate : kDefaultFrameRate;
}

std::variant<AudioEncoderConfig, Error> audioEncoderConfig(const Settings& settings) {
  if (!settings.is_object()) return Error{"writer settings: audio settings are not a map"};
  if (auto e = checkText(settings, kFormatIDKey, kAudioFormatMPEG4AAC)) return *e;
  // AAC's sampling-frequency table ends at 96 kHz; 8 channels is its largest
  // standard layout.
  auto rate = positiveInteger(settings, kSampleRateKey, 96000);
  if (auto* e = std::get_if<Error>(&rate)) return *e;
  auto channels = positiveInteger(settings, kNumberOfChannelsKey, 8);
  if (auto* e = std::get_if<Error>(&channels)) return *e;
  AudioEncoderConfig config;
  config.sampleRate = static_cast<int>(std::get<std::int64_t>(rate));
  config.channels = static_cast<int>(std::get<std::int64_t>(channels));
  if (settings.contains(kEncoderBitRateKey)) {
    auto bits = positiveInteger(settings, kEncoderBitRateKey, 2'000'000);
    if (auto* e = std::get_if<Error>(&bits)) return *e;
    config.bitRate = std::get<std::int64_t>(bits);
  }
  return config;
}

}  // namespace platform
