/*
 * Converts between the driver's frame intervals, fractions with 32-bit unsigned parts, and
 * MediaTime durations, and compares intervals exactly. Comparisons cross-multiply in 64 bits, so
 * no rounding or overflow can make two intervals falsely equal or unequal. Each conversion reduces
 * the fraction by its greatest common divisor before checking that its parts fit the target type.
 */
#include "platform/v4l2/frame_interval.h"

#include <cstdint>
#include <limits>
#include <numeric>

namespace platform::v4l2 {
namespace {

// The largest timescale a MediaTime can take, since its timescale is a signed 32-bit value.
constexpr std::uint64_t kLargestTimescale = std::numeric_limits<std::int32_t>::max();

// Frames per second are the interval turned upside down: 1/30 s gives 30.
double rate(const v4l2_fract& interval) {
  return static_cast<double>(interval.denominator) / static_cast<double>(interval.numerator);
}

}  // namespace

bool isUsableInterval(const v4l2_fract& interval) { return interval.numerator > 0 && interval.denominator > 0; }

bool shorter(const v4l2_fract& a, const v4l2_fract& b) {
  // Each product of two 32-bit values fits in 64 bits. For 1/30 against 1/15: 1*15 < 1*30, so 1/30
  // is shorter.
  return std::uint64_t{a.numerator} * b.denominator < std::uint64_t{b.numerator} * a.denominator;
}

bool sameInterval(const v4l2_fract& a, const v4l2_fract& b) {
  return std::uint64_t{a.numerator} * b.denominator == std::uint64_t{b.numerator} * a.denominator;
}

MediaTime durationFromInterval(const v4l2_fract& interval) {
  if (!isUsableInterval(interval)) return MediaTime::invalid();
  std::uint64_t numerator = interval.numerator;
  std::uint64_t denominator = interval.denominator;
  // Reducing first means 2/60 becomes 1/30, and a denominator that is too large only in unreduced
  // form still gives an exact time.
  const std::uint64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  if (denominator > kLargestTimescale) {
    const double seconds = static_cast<double>(numerator) / static_cast<double>(denominator);
    // Only here is precision lost, to the nearest tick of the largest timescale.
    return MediaTime::fromSeconds(seconds, static_cast<std::int32_t>(kLargestTimescale));
  }
  return MediaTime::make(static_cast<std::int64_t>(numerator), static_cast<std::int32_t>(denominator));
}

v4l2_fract intervalFromDuration(const MediaTime& duration) {
  if (!duration.isValid() || duration.value <= 0) return v4l2_fract{0, 0};
  std::uint64_t numerator = static_cast<std::uint64_t>(duration.value);
  std::uint64_t denominator = static_cast<std::uint64_t>(duration.timescale);
  const std::uint64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  // The driver's fraction has 32 bits a side; a duration beyond that is
  // longer than any camera's interval, so its precision does not matter.
  while (numerator > std::numeric_limits<std::uint32_t>::max()) {
    // Halving both parts, rounded up, keeps the ratio close and never lets either part reach zero:
    // a denominator of 1 stays 1.
    numerator = (numerator + 1) / 2;
    denominator = (denominator + 1) / 2;
  }
  return v4l2_fract{static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

FrameRateRange frameRateRange(const v4l2_fract& shortest, const v4l2_fract& longest) {
  FrameRateRange range;
  // The longest interval is the lowest rate, so the ends swap places between intervals and rates.
  range.minFrameRate = rate(longest);
  range.maxFrameRate = rate(shortest);
  range.minFrameDuration = durationFromInterval(shortest);
  range.maxFrameDuration = durationFromInterval(longest);
  return range;
}

}  // namespace platform::v4l2
