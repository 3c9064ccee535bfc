// Through the writer, sound and picture keep their captured timing to the
// sample: takes of the virtual devices' pattern, read back with FFmpeg.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/capture/recommended_settings.h"
#include "tests/platform/writer/support/media_probe.h"
#include "tests/platform/writer/support/pattern_take.h"
#include "tests/platform/writer/support/segment_collector.h"
#include "tests/platform/writer/support/writer_harness.h"
#include "tests/support/sync_reader.h"

namespace lensmoor::test {
namespace {

// A tenth of a millisecond: a few samples at every rate, so a start rounded
// to a buffer, the resampler's held-back samples (0.17 ms at 192 kHz) or the
// AAC priming (21 ms) left in place would all show.
constexpr double kSampleTolerance = 0.0001;
// The first buffer handed over is a sound buffer (its last sample passes
// before the first frame slot), or a frame (a slot comes just after the
// start, before any sound buffer is complete).
constexpr std::int64_t kSoundFirst = 1'234'567'891'011;
constexpr std::int64_t kPictureFirst = 1'234'599'900'000;

TEST(WriterSyncTest, EveryBeepStartsOnItsFlashFrame) {
  struct Case {
    const char* name;
    int sampleRate;
    int channels;
    std::int64_t start;
    int trackRate;
  } cases[] = {
      {"48 kHz, sound first", 48000, 1, kSoundFirst, 48000},
      {"44.1 kHz, picture first", 44100, 1, kPictureFirst, 44100},
      {"192 kHz stereo, resampled", 192000, 2, kSoundFirst, 96000},
      {"37.8 kHz, resampled to 32 kHz", 37800, 1, kPictureFirst, 32000},
      {"22 kHz, resampled to 22.05 kHz", 22000, 1, kSoundFirst, 22050},
  };
  for (const Case& c : cases) {
    // Setup
    PatternTake take;
    take.sampleRate = c.sampleRate;
    take.channels = c.channels;
    take.startNanoseconds = c.start;
    SegmentCollector collector;
    auto w = makeWriter(collector, videoSettings(take.width, take.height),
                        platform::recommendedAudioSettings(platform::AudioFormat{c.sampleRate, c.channels}));

    // Exercise
    ASSERT_TRUE(feedPatternTake(take, *w.video, *w.audio)) << c.name;
    w.writer->finishWriting(collector.completion());
    ASSERT_TRUE(collector.waitForCompletion()) << c.name;

    // Verification
    TempFile file(collector.concatenated());
    const auto reading = lensmoor::test::readBeepFlashOffsets(file.path());
    EXPECT_EQ(reading.problem, "") << c.name;
    EXPECT_EQ(reading.sampleRate, c.trackRate) << c.name;
    EXPECT_EQ(reading.offsets.size(), static_cast<std::size_t>(take.seconds)) << c.name;
    for (double offset : reading.offsets) {
      EXPECT_LE(std::fabs(offset), kSampleTolerance) << c.name << ": beep - flash " << offset * 1000 << " ms";
    }
  }
}

}  // namespace
}  // namespace lensmoor::test
