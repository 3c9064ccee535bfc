// The segment writer entered by both capture queues at once: one start, one
// offset, and nothing appended once the stop has asked the writer to finish.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/video_data_handler.h"
#include "platform/foundation/url.h"
#include "tests/capture/support/fake_asset_writer.h"
#include "tests/capture/support/fake_writer_test.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using platform::MediaTime;
using platform::MediaType;

// Enough rounds for the two threads to meet inside appendSample many times,
// few enough to stay well under a second under ThreadSanitizer.
constexpr int kRounds = 300;
constexpr int kBuffersPerThread = 20;

platform::SampleBufferRef buffer(std::int64_t milliseconds, MediaType type) {
  const platform::FormatDescription format = type == MediaType::video
                                                 ? platform::FormatDescription(platform::VideoFormat{{64, 64}})
                                                 : platform::FormatDescription(platform::AudioFormat{48000, 1});
  return platform::SampleBuffer::create(
      nullptr, format, {MediaTime::make(1, 50), MediaTime::make(milliseconds, 1000), MediaTime::invalid()}, 1);
}

class HandlerConcurrencyTest : public FakeWriterTest {
 protected:
  HandlerConcurrencyTest() : FakeWriterTest("lensmoor-handler-threads") {}

  std::shared_ptr<VideoDataHandler> makeHandler() {
    return std::make_shared<VideoDataHandler>(platform::URL::fileURLWithPath((dir_ / "take.mp4").string()),
                                              platform::Settings::object(), MetadataMap{},
                                              platform::Settings::object());
  }
  static FakeAssetWriterInput& input(const std::shared_ptr<platform::AssetWriterInput>& in) {
    return dynamic_cast<FakeAssetWriterInput&>(*in);
  }
};

TEST_F(HandlerConcurrencyTest, BothQueuesAtOnceStartTheWriterOnceAndShareOneOffset) {
  for (int round = 0; round < kRounds; ++round) {
    const auto handler = makeHandler();
    const auto writer = factory_->lastWriter();
    std::barrier start(2);
    // Video stamps 1000, 1001, ... ms; audio 2000, 2001, ... ms.
    auto feed = [&](MediaType type, std::int64_t base) {
      start.arrive_and_wait();
      for (int i = 0; i < kBuffersPerThread; ++i) {
        handler->appendSample(buffer(base + i, type), type == MediaType::audio);
      }
    };

    std::thread video(feed, MediaType::video, 1000);
    std::thread audio(feed, MediaType::audio, 2000);
    video.join();
    audio.join();

    ASSERT_EQ(writer->startWritingCalls.load(), 1) << "round " << round;
    ASSERT_EQ(writer->startSessionCalls.load(), 1) << "round " << round;
    const VideoDataHandler::StateForTesting state = handler->stateForTesting();
    ASSERT_TRUE(state.sessionOffset.has_value());
    const MediaTime offset = *state.sessionOffset;
    // Every appended buffer was shifted by that one offset.
    for (const auto& [in, base] :
         {std::pair{state.videoAssetWriterInput, 1000}, std::pair{state.audioAssetWriterInput, 2000}}) {
      for (const auto& appended : input(in).appended()) {
        const std::int64_t original =
            appended->presentationTimeStamp().convertScale(1000).value + offset.convertScale(1000).value;
        ASSERT_GE(original, base);
        ASSERT_LT(original, base + kBuffersPerThread);
      }
    }
    // The start drops its own buffer; a buffer of the other queue that
    // meets the start still under way is dropped too, never appended early.
    ASSERT_LE(
        input(state.videoAssetWriterInput).appended().size() + input(state.audioAssetWriterInput).appended().size(),
        2U * kBuffersPerThread - 1)
        << "round " << round;
  }
}

TEST_F(HandlerConcurrencyTest, NothingIsAppendedOnceTheWriterIsAskedToFinish) {
  for (int round = 0; round < kRounds; ++round) {
    const auto handler = makeHandler();
    const auto writer = factory_->lastWriter();
    handler->appendSample(buffer(0, MediaType::video), false);  // start
    std::atomic<bool> stop{false};
    std::barrier start(3);
    auto feed = [&](MediaType type) {
      start.arrive_and_wait();
      for (std::int64_t ms = 1; !stop.load(); ++ms) {
        handler->appendSample(buffer(ms, type), type == MediaType::audio);
      }
    };
    std::thread video(feed, MediaType::video);
    std::thread audio(feed, MediaType::audio);

    start.arrive_and_wait();
    std::this_thread::yield();
    handler->finishWriting([] {});
    stop.store(true);
    video.join();
    audio.join();

    ASSERT_EQ(writer->finishCalls.load(), 1);
    ASSERT_TRUE(handler->stateForTesting().finishedWriting);
    ASSERT_EQ(writer->appendsAfterFinish.load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace lensmoor::test
