/*
 * Checks MediaTime, a 64-bit value over a 32-bit timescale that can also be invalid or infinite.
 * compare orders times exactly, even where doubles cannot tell two times apart. add and subtract
 * pick a common timescale and saturate to infinities on overflow. minimum and maximum return one
 * operand as it is. Conversions to other scales and from seconds round halves away from zero.
 */
#include "platform/media/media_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lensmoor::test {
using namespace platform;
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

MediaTime t(std::int64_t value, std::int32_t timescale) { return MediaTime::make(value, timescale); }
MediaTime plusInfinity() { return MediaTime::fromSeconds(std::numeric_limits<double>::infinity(), 1); }
MediaTime minusInfinity() { return MediaTime::fromSeconds(-std::numeric_limits<double>::infinity(), 1); }

struct CompareCase {
  const char* name;
  MediaTime a;
  MediaTime b;
  std::strong_ordering expected;
};

TEST(MediaTimeTest, ComparesExactlyAcrossTimescales) {
  // 1000000/30000000 is exactly 1/30 s, and 1000000/29970000 is about 0.03337 s, so the first is
  // less. An invalid time sorts before every valid one, and two invalid times compare equal
  // whatever their fields hold.
  const CompareCase cases[] = {
      {"same instant, other scales", t(1, 30), t(1000000, 30000000), std::strong_ordering::equal},
      {"a thirtieth vs 29.97 fps", t(1000000, 30000000), t(1000000, 29970000), std::strong_ordering::less},
      {"differs by one part in 2^62", t(kInt64Max / 2, kInt32Max), t(kInt64Max / 2 + 1, kInt32Max),
       std::strong_ordering::less},
      // Doubles cannot tell these apart; the cross product must.
      // (2^61+1)/2^29 against (2^62+1)/2^30: one part in 2^62 apart, the
      // same double; only the exact cross product tells them apart.
      {"huge values, near-equal ratios", t(2305843009213693953, 536870912), t(4611686018427387905, 1073741824),
       std::strong_ordering::greater},
      {"negative before positive", t(-1, 3), t(1, 1000), std::strong_ordering::less},
      {"zero in two scales", t(0, 1), t(0, 48000), std::strong_ordering::equal},
      {"invalid before valid", MediaTime::invalid(), t(-5, 1), std::strong_ordering::less},
      {"invalids are equal", MediaTime::invalid(), MediaTime{7, 0, 0, 0}, std::strong_ordering::equal},
      {"minus infinity before any finite", minusInfinity(), t(-kInt64Max, 1), std::strong_ordering::less},
      {"plus infinity after any finite", plusInfinity(), t(kInt64Max, 1), std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.expected) << c.name;
    // Swapping the operands must reverse the result. The expected ordering is mapped to -1, 0 or 1
    // and compared as 0 <=> that value, which flips less and greater and keeps equal.
    EXPECT_EQ(compare(c.b, c.a), 0 <=> (c.expected == 0 ? 0 : (c.expected < 0 ? -1 : 1))) << c.name << " (swapped)";
  }
}

struct ArithmeticCase {
  const char* name;
  MediaTime a;
  MediaTime b;
  MediaTime difference;  // a - b, compared by value and timescale
  MediaTime sum;         // a + b
};

TEST(MediaTimeTest, SubtractsAndAdds) {
  // 1/30 and 1/48000 meet at their least common multiple, 48000: 1600/48000 minus 1/48000 gives
  // 1599/48000. In the fourth case the least common multiple is near 10^18, beyond 32 bits, so the
  // finer scale 1000000009 is used. There 1/1000000007 is about 1.000000002 and rounds to 1,
  // giving a difference of 0 and a sum of 2. 1/2 - 3/4 works out as 2/4 - 3/4 = -1/4.
  const ArithmeticCase cases[] = {
      {"same timescale stays exact", t(100, 600), t(40, 600), t(60, 600), t(140, 600)},
      {"least common timescale", t(1, 30), t(1, 48000), t(1599, 48000), t(1601, 48000)},
      {"nanoseconds and samples", t(1'000'000'000, 1'000'000'000), t(48000, 48000), t(0, 1'000'000'000),
       t(2'000'000'000, 1'000'000'000)},
      {"no common scale fits: the finer, rounded", t(1, 1'000'000'007), t(1, 1'000'000'009), t(0, 1'000'000'009),
       t(2, 1'000'000'009)},
      {"negative result", t(1, 2), t(3, 4), t(-1, 4), t(5, 4)},
  };
  for (const auto& c : cases) {
    const MediaTime difference = subtract(c.a, c.b);
    const MediaTime sum = add(c.a, c.b);
    EXPECT_EQ(difference.value, c.difference.value) << c.name;
    EXPECT_EQ(difference.timescale, c.difference.timescale) << c.name;
    EXPECT_TRUE(difference.isValid()) << c.name;
    EXPECT_EQ(sum.value, c.sum.value) << c.name;
    EXPECT_EQ(sum.timescale, c.sum.timescale) << c.name;
  }
}

TEST(MediaTimeTest, InvalidAndInfiniteOperands) {
  EXPECT_FALSE(subtract(MediaTime::invalid(), t(1, 1)).isValid());
  EXPECT_FALSE(add(t(1, 1), MediaTime::invalid()).isValid());
  // Infinity minus a finite time stays infinite, a finite time minus +infinity is -infinity, and
  // +infinity minus +infinity has no value and is invalid.
  EXPECT_EQ(subtract(plusInfinity(), t(5, 1)), plusInfinity());
  EXPECT_EQ(subtract(t(5, 1), plusInfinity()), minusInfinity());
  EXPECT_FALSE(subtract(plusInfinity(), plusInfinity()).isValid());
  // Overflow of the 64-bit value saturates to an infinity, never wraps.
  EXPECT_EQ(add(t(kInt64Max, 1), t(1, 1)), plusInfinity());
  EXPECT_EQ(subtract(t(-kInt64Max, 1), t(2, 1)), minusInfinity());
}

TEST(MediaTimeTest, MinimumAndMaximumClampAFrameDuration) {
  // The clamp a frame-rate lock makes: max(minimum, min(desired, maximum)).
  const MediaTime shortest = t(1, 30);  // 30 fps
  const MediaTime longest = t(1, 1);    // 1 fps
  struct Case {
    const char* name;
    MediaTime desired;
    MediaTime expected;
  } cases[] = {
      {"faster than the range", t(1000000, 60000000), shortest},
      {"slower than the range", t(1000000, 500000), longest},
      {"inside the range", t(1000000, 29970000), t(1000000, 29970000)},
      {"at the edge, other scale", t(1000000, 30000000), t(1000000, 30000000)},
  };
  for (const auto& c : cases) {
    // With shortest at 1/30 s and longest at 1 s, a desired 1/60 s is raised to 1/30 s and 2 s is
    // lowered to 1 s, while 1/29.97 s stays as it is. At the edge, maximum keeps shortest, which
    // is the same instant as the expected 1000000/30000000.
    const MediaTime clamped = maximum(shortest, minimum(c.desired, longest));
    EXPECT_EQ(clamped, c.expected) << c.name;
  }
  // Equal instants: the first operand is kept, with its own timescale.
  EXPECT_EQ(minimum(t(1, 30), t(2, 60)).timescale, 30);
  EXPECT_EQ(maximum(t(2, 60), t(1, 30)).timescale, 60);
  EXPECT_FALSE(minimum(MediaTime::invalid(), t(1, 1)).isValid());
  EXPECT_FALSE(maximum(t(1, 1), MediaTime::invalid()).isValid());
}

TEST(MediaTimeTest, ConvertsBetweenSecondsAndScales) {
  // 1.5 s at scale 600 is 900, and -0.0005 s at scale 1000 is -0.5, which rounds to -1. 1/3 at
  // scale 1000 is 333.3, giving 333, and 2/3 is 666.7, giving 667. A zero scale or a NaN gives an
  // invalid time.
  EXPECT_EQ(MediaTime::fromSeconds(1.5, 600).value, 900);
  EXPECT_EQ(MediaTime::fromSeconds(-0.0005, 1000).value, -1);  // ties away from zero
  EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
  EXPECT_FALSE(MediaTime::fromSeconds(1, 0).isValid());
  EXPECT_DOUBLE_EQ(t(1, 4).seconds(), 0.25);
  EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
  EXPECT_EQ(t(1, 3).convertScale(1000).value, 333);
  EXPECT_EQ(t(2, 3).convertScale(1000).value, 667);
  EXPECT_EQ(t(-1, 2).convertScale(1).value, -1);  // -0.5 rounds away from zero
  EXPECT_EQ(t(7, 48000).convertScale(48000).value, 7);
  EXPECT_FALSE(t(1, 3).convertScale(0).isValid());
}

}  // namespace
}  // namespace lensmoor::test
