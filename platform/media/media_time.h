#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// A rational time: value / timescale seconds. Frame durations and time stamps
// are kept exact (1/30 s stays 1/30 s); doubles appear only at the edges.
// Value type.
struct MediaTime {
  enum Flags : std::uint32_t {
    kValid = 1u << 0,
    kPositiveInfinity = 1u << 2,
    kNegativeInfinity = 1u << 3,
  };

  std::int64_t value = 0;
  std::int32_t timescale = 0;
  std::uint32_t flags = 0;
  std::int64_t epoch = 0;

  static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
    return MediaTime{value, timescale, timescale > 0 ? kValid : 0u, 0};
  }
  static constexpr MediaTime invalid() { return MediaTime{}; }
  static constexpr MediaTime zero() { return make(0, 1); }
  // Rounds seconds * preferredTimescale to the nearest integer.
  static MediaTime fromSeconds(double seconds, std::int32_t preferredTimescale);

  constexpr bool isValid() const { return (flags & kValid) != 0 && timescale > 0; }
  double seconds() const;
  // The same instant in another timescale, rounded to nearest (ties away from 0).
  MediaTime convertScale(std::int32_t newTimescale) const;
};

// Exact comparison across timescales; invalid times order before valid ones
// and equal each other.
std::strong_ordering compare(const MediaTime& a, const MediaTime& b);
inline bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) { return compare(a, b); }

// a - b. Same timescale: exact. Otherwise in the least common timescale when it
// fits 32 bits, else in the larger of the two (rounded). Invalid in, invalid out.
MediaTime subtract(const MediaTime& a, const MediaTime& b);
MediaTime add(const MediaTime& a, const MediaTime& b);
MediaTime minimum(const MediaTime& a, const MediaTime& b);
MediaTime maximum(const MediaTime& a, const MediaTime& b);

}  // namespace platform
