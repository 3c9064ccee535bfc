#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "platform/capture/capture_data_outputs.h"
#include "tests/platform/capture/support/recording_delegate.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {
using namespace platform;
namespace {

// Holds up its first call until released; counts every call.
class SlowDelegate final : public SampleBufferDelegate {
 public:
  void captureOutput(CaptureOutput&, const SampleBufferRef& buffer, CaptureConnection&) override {
    if (calls.fetch_add(1) == 0) release.wait();
    lastStamp.store(buffer->presentationTimeStamp().value);
  }
  std::latch release{1};
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> lastStamp{-1};
};

TEST(CaptureOutputConcurrencyTest, VideoDropsFramesThatArriveWhileTheDelegateIsBusy) {
  // Setup
  SlowDelegate delegate;
  auto queue = DispatchQueue::createSerial("videoQueue");
  auto output = std::make_shared<CaptureVideoDataOutput>();
  output->setAlwaysDiscardsLateVideoFrames(true);
  output->setSampleBufferDelegate(&delegate, queue);

  // Exercise: ten frames while the first is still with the delegate.
  for (int i = 0; i < 10; ++i) output->deliver(makeBuffer(MediaType::video, i));
  delegate.release.count_down();
  drain(*queue);
  output->deliver(makeBuffer(MediaType::video, 10));
  drain(*queue);

  // Verification: nothing queued up behind the busy delegate.
  EXPECT_EQ(delegate.calls.load(), 2);
  EXPECT_EQ(delegate.lastStamp.load(), 10);
  EXPECT_EQ(output->droppedBufferCounts().lateFrame, 9u);
  EXPECT_EQ(output->droppedBufferCounts().noDelegate, 0u);
}

TEST(CaptureOutputConcurrencyTest, AudioQueuesEveryBufferInOrder) {
  SlowDelegate delegate;
  auto queue = DispatchQueue::createSerial("audioQueue");
  auto output = std::make_shared<CaptureAudioDataOutput>();
  output->setSampleBufferDelegate(&delegate, queue);

  for (int i = 0; i < 10; ++i) output->deliver(makeBuffer(MediaType::audio, i));
  delegate.release.count_down();
  drain(*queue);

  EXPECT_EQ(delegate.calls.load(), 10);
  EXPECT_EQ(delegate.lastStamp.load(), 9);
  EXPECT_EQ(output->droppedBufferCounts().lateFrame, 0u);
}

TEST(CaptureOutputConcurrencyTest, CountsBuffersWithNobodyToTakeThem) {
  auto output = std::make_shared<CaptureVideoDataOutput>();
  output->deliver(makeBuffer(MediaType::video, 0));
  output->deliver(makeBuffer(MediaType::video, 1));
  EXPECT_EQ(output->droppedBufferCounts().noDelegate, 2u);
}

TEST(CaptureOutputConcurrencyTest, AQueuedDeliveryOutlivesTheReleasedOutput) {
  // Setup: a delivery waits behind a busy task when the output's last owner
  // lets go of it.
  SlowDelegate delegate;
  auto queue = DispatchQueue::createSerial("audioQueue");
  auto output = std::make_shared<CaptureAudioDataOutput>();
  output->setSampleBufferDelegate(&delegate, queue);
  output->deliver(makeBuffer(MediaType::audio, 0));
  output->deliver(makeBuffer(MediaType::audio, 1));

  // Exercise
  std::weak_ptr<CaptureOutput> watch = output;
  output.reset();
  delegate.release.count_down();
  drain(*queue);

  // Verification: both calls ran on a live output, which is gone after them.
  EXPECT_EQ(delegate.calls.load(), 2);
  EXPECT_TRUE(watch.expired());
}

TEST(CaptureOutputConcurrencyTest, EveryFrameIsEitherDeliveredOrCountedUnderLoad) {
  // Setup: a device thread pushing as fast as it can at a delegate that
  // takes its time.
  class Sleepy final : public SampleBufferDelegate {
   public:
    void captureOutput(CaptureOutput&, const SampleBufferRef&, CaptureConnection&) override {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      calls.fetch_add(1);
    }
    std::atomic<std::uint64_t> calls{0};
  } delegate;
  auto queue = DispatchQueue::createSerial("videoQueue");
  auto output = std::make_shared<CaptureVideoDataOutput>();
  output->setAlwaysDiscardsLateVideoFrames(true);
  output->setSampleBufferDelegate(&delegate, queue);
  constexpr std::uint64_t kFrames = 5000;

  // Exercise
  std::thread device([&] {
    for (std::uint64_t i = 0; i < kFrames; ++i) {
      output->deliver(makeBuffer(MediaType::video, static_cast<std::int64_t>(i)));
    }
  });
  device.join();
  drain(*queue);

  // Verification
  const DroppedBufferCounts dropped = output->droppedBufferCounts();
  EXPECT_EQ(delegate.calls.load() + dropped.lateFrame, kFrames);
  EXPECT_GT(dropped.lateFrame, 0u);
  EXPECT_GT(delegate.calls.load(), 0u);
}

}  // namespace
}  // namespace lensmoor::test
