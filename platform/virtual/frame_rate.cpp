#include "platform/virtual/frame_rate.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::virtual_capture {

MediaTime frameDurationForRate(double framesPerSecond) {
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return MediaTime::invalid();
  constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();
  // Six decimals cover every rate a camera reports (29.97, 59.94, 7.5).
  constexpr int kMaxDecimals = 6;
  std::int64_t power = 1;
  std::int64_t bestPower = 0;
  for (int decimals = 0; decimals <= kMaxDecimals; ++decimals, power *= 10) {
    const double scaled = framesPerSecond * static_cast<double>(power);
    if (std::round(scaled) > kInt32Max) break;
    bestPower = power;
    // Closer than this to a whole number is the decimal the rate was written with.
    constexpr double kDecimalTolerance = 1e-6;
    if (std::fabs(scaled - std::round(scaled)) <= kDecimalTolerance * scaled) break;
  }
  if (bestPower == 0) return MediaTime::invalid();  // too high for any timescale
  const auto timescale = static_cast<std::int32_t>(std::round(framesPerSecond * static_cast<double>(bestPower)));
  if (timescale <= 0) return MediaTime::invalid();
  return MediaTime::make(bestPower, timescale);
}

FrameRateRange makeFrameRateRange(double minimum, double maximum) {
  return FrameRateRange{minimum, maximum, frameDurationForRate(maximum), frameDurationForRate(minimum)};
}

}  // namespace platform::virtual_capture
