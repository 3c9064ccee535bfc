// The writer under concurrent use: video and audio appended from two
// threads while a third finishes, and writers destroyed from their own
// thread or in the middle of a recording.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/platform/writer/support/segment_collector.h"
#include "tests/platform/writer/support/synthetic_media.h"
#include "tests/platform/writer/support/writer_harness.h"

namespace lensmoor::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kRate = 48000;
constexpr int kChunk = 960;

// Appends frames as fast as the input takes them; stops once the input has
// refused a frame for a while (the finish closed it) or after `limit`.
void appendVideo(platform::AssetWriterInput& input, int limit) {
  for (int i = 0; i < limit; ++i) {
    int refusals = 0;
    while (!input.appendSampleBuffer(videoFrame(kWidth, kHeight, i, i / 30.0))) {
      if (++refusals > 2000) return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

void appendAudio(platform::AssetWriterInput& input, int limit) {
  for (int i = 0; i < limit; ++i) {
    input.appendSampleBuffer(
        audioBuffer(kRate, 1, std::int64_t{i} * kChunk, kChunk, 440, static_cast<double>(i) * kChunk / kRate));
    std::this_thread::yield();
  }
}

TEST(FfmpegAssetWriterConcurrencyTest, AppendsFromTwoQueuesWhileAThirdFinishes) {
  for (int round = 0; round < 3; ++round) {
    // Setup
    SegmentCollector collector;
    WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings());

    // Exercise
    std::thread video([&] { appendVideo(*w.video, 90); });
    std::thread audio([&] { appendAudio(*w.audio, 150); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    w.writer->finishWriting(collector.completion());
    video.join();
    audio.join();

    // Verification
    ASSERT_TRUE(collector.waitForCompletion()) << round;
    EXPECT_EQ(collector.completions(), 1) << round;
    EXPECT_EQ(collector.deliveriesAfterCompletion(), 0) << round;
    EXPECT_FALSE(w.video->isReadyForMoreMediaData()) << round;
    EXPECT_EQ(collector.segments().front().type, 1) << round;
  }
}

TEST(FfmpegAssetWriterConcurrencyTest, CompletionMayReleaseTheLastReferenceToTheWriter) {
  // Setup: the completion owns the writer, as a recorder's finish chain
  // owns its handler.
  SegmentCollector collector;
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(feed(*w.video, videoFrame(kWidth, kHeight, i, i / 30.0)));
  auto holder = std::make_shared<std::shared_ptr<platform::AssetWriter>>(w.writer);
  w.writer.reset();
  std::atomic<bool> released{false};
  auto record = collector.completion();

  // Exercise
  (*holder)->finishWriting([holder, record, &released]() mutable {
    holder->reset();  // the writer's destructor runs here, on its own thread
    released = true;
    record();
  });
  holder.reset();

  // Verification: no deadlock, no crash, the completion ran once.
  ASSERT_TRUE(collector.waitForCompletion());
  EXPECT_TRUE(released);
  EXPECT_EQ(collector.completions(), 1);
  // The detached thread frees the encoders after the completion returns;
  // let it, so leak checks at exit see a clean process.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(FfmpegAssetWriterConcurrencyTest, DestroyingARecordingWriterStopsItsDeliveries) {
  // Setup
  SegmentCollector collector;
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings());
  std::atomic<bool> stop{false};
  std::thread video([&] {
    for (int i = 0; i < 300 && !stop; ++i) w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, i, i / 30.0));
  });
  ASSERT_TRUE(collector.waitForSegments(1));

  // Exercise: the writer goes away mid-recording.
  w.writer.reset();
  const std::size_t deliveredAtDestruction = collector.segments().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  video.join();

  // Verification: nothing is delivered once the destructor has returned.
  EXPECT_EQ(collector.segments().size(), deliveredAtDestruction);
  EXPECT_EQ(collector.completions(), 0);
}

}  // namespace
}  // namespace lensmoor::test
