#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lensmoor {

// Bounds and default of the average video bit rate, in bits per second.
// 1 Mi to 20 Mi keeps the encoder between unwatchable and wasteful; 2 Mi
// suits 1280x720 at 30 frames per second.
inline constexpr std::int64_t kMinimumBitrate = 1048576;
inline constexpr std::int64_t kMaximumBitrate = 20971520;
inline constexpr std::int64_t kDefaultBitrate = 2097152;
// What the controller reads when no bitrate was given.
inline constexpr std::string_view kDefaultBitrateText = "2M";

struct BitrateDecision {
  std::int64_t bitsPerSecond = kDefaultBitrate;
  // The text could not be read: the default was taken and the user is told.
  bool invalid = false;
};

// "2M" (mebibits), "2048K" (kibibits) or a plain integer, clamped to the
// bounds above. Pure; any thread.
BitrateDecision decideBitrate(std::string_view text);

// The line that reports a text decideBitrate found invalid.
std::string invalidBitrateMessage(std::string_view text);

}  // namespace lensmoor
