#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/media/media_time.h"
#include "platform/media/settings.h"

namespace platform {

// What the H.264 encoder is asked for, read from a writer input's settings.
// Value type.
struct VideoEncoderConfig {
  int width = 0;
  int height = 0;
  // Absent: the encoder's own default rate control.
  std::optional<std::int64_t> averageBitRate;
  // The settings' hint; the rate in force, once frames say it, wins.
  double expectedFrameRate = 0;
  std::optional<double> maxKeyFrameIntervalSeconds;
};

// Frames a second the encoder budgets for: one over the frame duration in
// force (the camera's locked duration, which every frame carries) when it is
// usable, else the settings' expected rate. Pure.
double budgetedFrameRate(const VideoEncoderConfig& config, const MediaTime& frameDuration);

// What the AAC encoder is asked for. Value type.
struct AudioEncoderConfig {
  int sampleRate = 0;
  int channels = 0;
  std::optional<std::int64_t> bitRate;
};

// Reading fails with a text that names the missing or unusable entry.
Result<VideoEncoderConfig> videoEncoderConfig(const Settings& settings);
Result<AudioEncoderConfig> audioEncoderConfig(const Settings& settings);

}  // namespace platform
