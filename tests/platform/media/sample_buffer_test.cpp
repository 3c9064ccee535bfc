/*
 * Checks SampleBuffer, which holds shared media data together with a format, timing and sample
 * count, and also checks the host clock. createCopyWithNewTiming points the copy at the same data
 * object and gives it new timing. It returns null for two timing entries or for a null array.
 * getSampleTimingInfoArray first reports how many entries it needs and then fills a caller's
 * array. hostTimeNow returns nanosecond times that do not decrease between two calls.
 */
#include "platform/media/sample_buffer.h"

#include <gtest/gtest.h>

#include "platform/media/host_clock.h"

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(SampleBufferTest, RetimedCopySharesTheDataAndKeepsTheRest) {
  // Setup
  auto data = std::make_shared<MediaData>();
  data->bytes.assign(1920 * 4, 7);
  const FormatDescription format(AudioFormat{48000, 2});
  // Fields run duration, presentation time, then a third left invalid, as the later reads show:
  // here 960/48000 s long, starting at 48000/48000 = 1 s.
  const SampleTimingInfo timing{MediaTime::make(960, 48000), MediaTime::make(48000, 48000), MediaTime::invalid()};
  const SampleBufferRef original = SampleBuffer::create(data, format, timing, 960, false);

  // Exercise
  const SampleTimingInfo retimed{MediaTime::make(960, 48000), MediaTime::make(0, 48000), MediaTime::invalid()};
  const SampleBufferRef copy = original->createCopyWithNewTiming(&retimed, 1);

  // Verification
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(&copy->data(), &original->data());
  // The copy starts at 0 while the original still starts at 1 s. The expected values use scale 1,
  // so these equalities hold by instant.
  EXPECT_EQ(copy->presentationTimeStamp(), MediaTime::make(0, 1));
  EXPECT_EQ(original->presentationTimeStamp(), MediaTime::make(1, 1));
  EXPECT_EQ(copy->numSamples(), 960);
  EXPECT_EQ(copy->formatDescription(), format);
  EXPECT_FALSE(copy->dataIsReady());
  EXPECT_EQ(original->createCopyWithNewTiming(&retimed, 2), nullptr);
  EXPECT_EQ(original->createCopyWithNewTiming(nullptr, 1), nullptr);
}

TEST(SampleBufferTest, TimingArrayReportsItsOneEntry) {
  const SampleTimingInfo timing{MediaTime::make(1, 30), MediaTime::make(5, 1), MediaTime::invalid()};
  const SampleBufferRef buffer = SampleBuffer::create(nullptr, FormatDescription(VideoFormat{{2, 2}}), timing, 1);

  int needed = 0;
  // Passing a count of 0 and a null array only asks for the needed count, which is 1. A larger
  // array then receives the single entry. A non-zero count with a null array and no count pointer
  // gives a negative result.
  EXPECT_EQ(buffer->getSampleTimingInfoArray(0, nullptr, &needed), 0);
  EXPECT_EQ(needed, 1);
  SampleTimingInfo out[2];
  EXPECT_EQ(buffer->getSampleTimingInfoArray(2, out, &needed), 0);
  EXPECT_EQ(out[0].presentationTimeStamp, MediaTime::make(5, 1));
  EXPECT_EQ(out[0].duration, MediaTime::make(1, 30));
  EXPECT_LT(buffer->getSampleTimingInfoArray(1, nullptr, nullptr), 0);
  EXPECT_TRUE(buffer->data().bytes.empty());  // no data given: empty, never null
}

TEST(HostClockTest, RunsInNanosecondsAndNeverGoesBack) {
  const MediaTime first = hostTimeNow();
  const MediaTime second = hostTimeNow();
  EXPECT_EQ(first.timescale, 1'000'000'000);
  // Two quick readings may be equal, so only less-or-equal is checked.
  EXPECT_LE(first, second);
}

}  // namespace
}  // namespace lensmoor::test
