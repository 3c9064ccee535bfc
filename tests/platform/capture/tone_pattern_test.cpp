#include "platform/virtual/tone_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

TEST(TonePatternTest, ToneFillsTheFirstTenthOfEachSecond) {
  struct Case {
    std::int64_t sample;
    std::int32_t rate;
    bool tone;
  } cases[] = {
      {0, 48000, true},
      {4799, 48000, true},
      {4800, 48000, false},
      {47999, 48000, false},
      {48000, 48000, true},
      {48000 * 1000 + 12, 48000, true},
      {-1, 48000, false},
      {-48000, 48000, true},
      {4409, 44100, true},
      {4410, 44100, false},
      {44100 * 7 + 4410, 44100, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isToneSample(c.sample, c.rate), c.tone) << c.sample << " @ " << c.rate;
}

TEST(TonePatternTest, ToneIsAHalfAmplitudeKilohertzSine) {
  // Setup: the first 100 ms of a second at 48 kHz, stereo.
  constexpr std::int32_t kRate = 48000;
  const std::int64_t second = std::int64_t{kRate} * 5000;
  std::vector<std::int16_t> frames(2 * 4800);
  fillToneFrames(frames.data(), second, 4800, kRate, 2);

  // Verification: peak at half scale, 100 cycles (200 rising zero crossings
  // counted as sign changes), both channels alike, silence right after.
  std::int16_t peak = 0;
  int signChanges = 0;
  for (int i = 0; i < 4800; ++i) {
    ASSERT_EQ(frames[2 * i], frames[2 * i + 1]);
    peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(frames[2 * i])));
    if (i > 0 && (frames[2 * i - 2] < 0) != (frames[2 * i] < 0)) ++signChanges;
  }
  EXPECT_EQ(peak, kToneAmplitude);
  EXPECT_NEAR(signChanges, 200, 2);
  EXPECT_EQ(toneSampleValue(second + 12, kRate), kToneAmplitude);  // a quarter cycle in
  EXPECT_EQ(toneSampleValue(second + 4800, kRate), 0);
  EXPECT_EQ(toneSampleValue(second - 1, kRate), 0);
}

}  // namespace
}  // namespace lensmoor::test
