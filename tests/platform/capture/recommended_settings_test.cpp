/*
 * Checks recommendedAudioSettings against a table of microphone formats: every result names AAC,
 * with the sample rate, channel count and bit rate that each row expects.
 */
#include "platform/capture/recommended_settings.h"

#include <gtest/gtest.h>

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(RecommendedSettingsTest, AudioSettingsNameWhatAacCanCarry) {
  // Rows move rates to a nearby one: 22000 to 22050, 1000 to 7350, and 192000 or 384000 to 96000.
  // Channels stop at 8 (12 gives 8). Bit rate is 96000 per channel, so 8 channels give 768000,
  // except 44100 for mono at 7350 Hz.
  struct Case {
    AudioFormat microphone;
    std::int32_t rate;
    std::int32_t channels;
    std::int64_t bitRate;
  } cases[] = {
      {{48000, 1}, 48000, 1, 96000},  {{44100, 2}, 44100, 2, 192000},  {{192000, 2}, 96000, 2, 192000},
      {{384000, 1}, 96000, 1, 96000}, {{22000, 1}, 22050, 1, 96000},   {{1000, 1}, 7350, 1, 44100},
      {{96000, 8}, 96000, 8, 768000}, {{48000, 12}, 48000, 8, 768000},
  };
  for (const Case& c : cases) {
    const Settings settings = recommendedAudioSettings(c.microphone);
    EXPECT_EQ(settings[kFormatIDKey], kAudioFormatMPEG4AAC);
    EXPECT_EQ(settings[kSampleRateKey], c.rate) << c.microphone.sampleRate;
    EXPECT_EQ(settings[kNumberOfChannelsKey], c.channels) << c.microphone.channels;
    EXPECT_EQ(settings[kEncoderBitRateKey], c.bitRate) << c.microphone.sampleRate;
  }
}

}  // namespace
}  // namespace lensmoor::test
