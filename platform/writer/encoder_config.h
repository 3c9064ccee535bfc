#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/error.h"
#include "platform/media/settings.h"

namespace platform {

// What the H.264 encoder is asked for, read from a writer input's settings.
// Value type.
struct VideoEncoderConfig {
  int width = 0;
  int height = 0;
  // Absent: the encoder's own default rate control.
  std::optional<std::int64_t> averageBitRate;
  double expectedFrameRate = 0;
  std::optional<double> maxKeyFrameIntervalSeconds;
};

// What the AAC encoder is asked for. Value type.
struct AudioEncoderConfig {
  int sampleRate = 0;
  int channels = 0;
  std::optional<std::int64_t> bitRate;
};

// Reading fails with a text that names the missing or unusable entry.
std::variant<VideoEncoderConfig, Error> videoEncoderConfig(const Settings& settings);
std::variant<AudioEncoderConfig, Error> audioEncoderConfig(const Settings& settings);

}  // namespace platform
