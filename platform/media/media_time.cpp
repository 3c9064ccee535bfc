/*
 * Implements MediaTime arithmetic with 128-bit intermediates. Finite times are compared by
 * cross-multiplying, added over a common timescale, and rescaled with rounding to nearest. Results
 * outside the 64-bit range become an infinity, invalid inputs give invalid results, and infinities
 * follow rank order. Sums and differences carry the epoch of the first operand, and compare orders
 * by epoch before value.
 */
#include "platform/media/media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace platform {
namespace {

// 128 bits hold any 64-bit value times any 32-bit timescale.
__extension__ typedef __int128 Wide;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

bool isPositiveInfinity(const MediaTime& t) { return t.isValid() && (t.flags & MediaTime::kPositiveInfinity) != 0; }
bool isNegativeInfinity(const MediaTime& t) { return t.isValid() && (t.flags & MediaTime::kNegativeInfinity) != 0; }

// Order of the kinds of time: invalid < -infinity < finite < +infinity.
int rank(const MediaTime& t) {
  if (!t.isValid()) return 0;
  if (isNegativeInfinity(t)) return 1;
  if (isPositiveInfinity(t)) return 3;
  return 2;
}

MediaTime infinity(bool positive) {
  return MediaTime{0, 1, MediaTime::kValid | (positive ? MediaTime::kPositiveInfinity : MediaTime::kNegativeInfinity),
                   0};
}

// numerator / denominator rounded to nearest, ties away from zero.
Wide divideRounded(Wide numerator, Wide denominator) {
  // The sign moves to the numerator so the remainder test sees a positive denominator. 7/2 gives 3
  // remainder 1, and 2*1 >= 2 rounds it to 4; -7/2 gives -4.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  Wide quotient = numerator / denominator;
  Wide remainder = numerator % denominator;
  if (remainder < 0) remainder = -remainder;
  if (2 * remainder >= denominator) quotient += numerator < 0 ? -1 : 1;
  return quotient;
}

// A finite time from a wide value; out of 64-bit range becomes an infinity.
MediaTime finite(Wide value, std::int32_t timescale, std::int64_t epoch) {
  if (value > kInt64Max) return infinity(true);
  if (value < kInt64Min) return infinity(false);
  return MediaTime{static_cast<std::int64_t>(value), timescale, MediaTime::kValid, epoch};
}

// Adds b (negated when `negate`) to a.
MediaTime combine(const MediaTime& a, const MediaTime& b, bool negate) {
  if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
  const int ra = rank(a);
  int rb = rank(b);
  // Ranks 1 and 3 swap when b is negated. So +inf - +inf becomes +inf + -inf, which the next lines
  // make invalid.
  if (negate && rb != 2) rb = 4 - rb;  // -(+inf) = -inf and the other way round
  if (ra != 2 || rb != 2) {
    if (ra != 2 && rb != 2 && ra != rb) return MediaTime::invalid();  // inf - inf
    return infinity((ra != 2 ? ra : rb) == 3);
  }
  const Wide bValue = negate ? -Wide{b.value} : Wide{b.value};
  if (a.timescale == b.timescale) return finite(Wide{a.value} + bValue, a.timescale, a.epoch);
  // Timescales 600 and 1000 meet at 3000: 1/600 plus 1/1000 is 5/3000 + 3/3000 = 8/3000.
  const std::int64_t lcm = std::lcm(std::int64_t{a.timescale}, std::int64_t{b.timescale});
  if (lcm <= std::numeric_limits<std::int32_t>::max()) {
    const auto scale = static_cast<std::int32_t>(lcm);
    return finite(Wide{a.value} * (lcm / a.timescale) + bValue * (lcm / b.timescale), scale, a.epoch);
  }
  // No common timescale fits: the finer of the two, rounded.
  const std::int32_t scale = a.timescale > b.timescale ? a.timescale : b.timescale;
  // When the least common multiple exceeds 32 bits, each operand is rounded to the larger
  // timescale before the sum, so the result can be off by up to one unit.
  const Wide sum = divideRounded(Wide{a.value} * scale, a.timescale) + divideRounded(bValue * scale, b.timescale);
  return finite(sum, scale, a.epoch);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t preferredTimescale) {
  if (preferredTimescale <= 0 || std::isnan(seconds)) return invalid();
  if (std::isinf(seconds)) return infinity(seconds > 0);
  // 1.5 s at timescale 600 gives 900.
  const double scaled = std::round(seconds * preferredTimescale);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (scaled >= 9223372036854775808.0) return infinity(true);
  if (scaled < -9223372036854775808.0) return infinity(false);
  return make(static_cast<std::int64_t>(scaled), preferredTimescale);
}

double MediaTime::seconds() const {
  if (!isValid()) return std::numeric_limits<double>::quiet_NaN();
  if (isPositiveInfinity(*this)) return std::numeric_limits<double>::infinity();
  if (isNegativeInfinity(*this)) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
  if (!isValid() || newTimescale <= 0) return invalid();
  // Infinities keep their form whatever the new timescale.
  if (rank(*this) != 2) return *this;
  if (newTimescale == timescale) return *this;
  // 1/3 at timescale 1000 is 333.33..., which rounds to 333.
  return finite(divideRounded(Wide{value} * newTimescale, timescale), newTimescale, epoch);
}

std::strong_ordering compare(const MediaTime& a, const MediaTime& b) {
  const int ra = rank(a);
  const int rb = rank(b);
  // Different kinds compare by rank alone, so two invalid times compare equal and any invalid time
  // sorts below -infinity.
  if (ra != rb || ra != 2) return ra <=> rb;
  // Times of different epochs are ordered by epoch alone, whatever their values.
  if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
  // Cross-multiplied in 128 bits: 63 + 31 bits never overflow.
  return Wide{a.value} * b.timescale <=> Wide{b.value} * a.timescale;
}

MediaTime subtract(const MediaTime& a, const MediaTime& b) { return combine(a, b, true); }
MediaTime add(const MediaTime& a, const MediaTime& b) { return combine(a, b, false); }

MediaTime minimum(const MediaTime& a, const MediaTime& b) {
  if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
  // On a tie a is returned, and maximum below does the same.
  return compare(b, a) < 0 ? b : a;
}

MediaTime maximum(const MediaTime& a, const MediaTime& b) {
  if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
  return compare(b, a) > 0 ? b : a;
}

}  // namespace platform
