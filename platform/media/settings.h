#pragma once

#include <nlohmann/json.hpp>

namespace platform {

// Writer settings: a map from setting key to value, as capture outputs
// recommend them and writer inputs take them.
using Settings = nlohmann::json;

// Content and file type of MPEG-4 files.
inline constexpr const char* kFileTypeMPEG4 = "public.mpeg-4";

// Setting keys. Their text is the name the recorder's settings maps use.
inline constexpr const char* kVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* kVideoCodecTypeH264 = "avc1";
inline constexpr const char* kVideoWidthKey = "AVVideoWidthKey";
inline constexpr const char* kVideoHeightKey = "AVVideoHeightKey";
inline constexpr const char* kVideoCompressionPropertiesKey = "AVVideoCompressionPropertiesKey";
inline constexpr const char* kVideoAverageBitRateKey = "AVVideoAverageBitRateKey";
inline constexpr const char* kVideoExpectedSourceFrameRateKey = "AVVideoExpectedSourceFrameRateKey";
inline constexpr const char* kVideoMaxKeyFrameIntervalDurationKey = "AVVideoMaxKeyFrameIntervalDurationKey";

inline constexpr const char* kFormatIDKey = "AVFormatIDKey";
inline constexpr const char* kAudioFormatMPEG4AAC = "aac";
inline constexpr const char* kSampleRateKey = "AVSampleRateKey";
inline constexpr const char* kNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* kEncoderBitRateKey = "AVEncoderBitRateKey";

}  // namespace platform
