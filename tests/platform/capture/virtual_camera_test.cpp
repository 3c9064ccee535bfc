/*
 * Tests the virtual camera device: how its entry's formats become device formats with frame-rate
 * ranges, how rates become exact frame durations, which format and duration a stream runs at, and
 * how a duration set under the configuration lock takes effect while streaming. Further cases
 * cover the entry switches that make input creation fail, refuse the lock, stop after a frame
 * budget or mark frames not ready, and the flash drawn at each whole second. Streaming tests
 * gather frames through a SampleCollector, wait for a count, then stop the device before
 * inspecting what arrived. Each frame's sequence number is read back from the code drawn into its
 * first plane.
 */
#include "platform/virtual/virtual_camera.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/capture/capture_device_input.h"
#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/frame_rate.h"
#include "tests/platform/support/sample_collector.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

using namespace std::chrono_literals;

// Builds an entry named "Bench Camera" with the given formats; the default is one 1280x720 format
// with a single 1 to 30 fps range, which is why the default active duration in these tests is
// 1/30.
VirtualCameraEntry camera(std::vector<VirtualCameraFormat> formats = {{1280, 720, {{1, 30}}}}) {
  VirtualCameraEntry entry;
  entry.name = "Bench Camera";
  entry.formats = std::move(formats);
  return entry;
}

// Decodes the code drawn into plane 0 using the frame's own size and stride, so it works for any
// stream size; a frame without a readable code gives 0xFFFF, which fails comparisons against small
// indices instead of aborting the test.
std::uint16_t sequenceOf(const SampleBufferRef& frame) {
  const MediaData& data = frame->data();
  const VideoDimensions size = frame->formatDescription().dimensions();
  return decodeSequenceCode(data.bytes.data() + data.planeOffset[0], size.width, size.height, data.planeStride[0])
      .value_or(0xFFFF);
}

// Whole rates give 1 over the rate, and fractional rates give an exact fraction rather than a
// rounded one: 7.5 fps is expected as 2/15 and 29.97 fps as 1000/29970.
TEST(FrameRateTest, RatesBecomeExactDurations) {
  struct Case {
    double rate;
    MediaTime duration;
  } cases[] = {
      {30, MediaTime::make(1, 30)},  {1, MediaTime::make(1, 1)},          {29.97, MediaTime::make(1000, 29970)},
      {7.5, MediaTime::make(2, 15)}, {59.94, MediaTime::make(100, 5994)}, {10000, MediaTime::make(1, 10000)},
  };
  for (const Case& c : cases) {
    const MediaTime duration = frameDurationForRate(c.rate);
    EXPECT_EQ(duration, c.duration) << c.rate;
    // The value is 1 exactly when the rate is whole, e.g. 30 gives 1/30 and 10000 gives 1/10000,
    // while 7.5 gives 2/15 with value 2.
    EXPECT_EQ(duration.value == 1, c.rate == static_cast<int>(c.rate)) << "whole rates are 1 over the rate";
  }
  // A rate of zero or below has no duration, so the result is an invalid time rather than a
  // division by zero.
  EXPECT_FALSE(frameDurationForRate(0).isValid());
  EXPECT_FALSE(frameDurationForRate(-5).isValid());
  // The range inverts the rates: the minimum frame duration comes from the highest rate (1/30) and
  // the maximum duration from the lowest rate (1/1).
  const FrameRateRange range = makeFrameRateRange(1, 30);
  EXPECT_EQ(range.minFrameDuration, MediaTime::make(1, 30));
  EXPECT_EQ(range.maxFrameDuration, MediaTime::make(1, 1));
}

TEST(VirtualCameraTest, DescribesItsFormats) {
  // The first format has two ranges, the second none; the test checks that a {60, 60} pair keeps
  // its rate as 60 and its duration as 1/60, and that an empty list stays empty.
  VirtualCamera device(camera({{1280, 720, {{1, 30}, {60, 60}}}, {960, 540, {}}}), "cam-0");

  const std::vector<CaptureDeviceFormat> formats = device.formats();

  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].formatDescription.dimensions(), (VideoDimensions{1280, 720}));
  ASSERT_EQ(formats[0].videoSupportedFrameRateRanges.size(), 2u);
  EXPECT_EQ(formats[0].videoSupportedFrameRateRanges[1].minFrameRate, 60);
  EXPECT_EQ(formats[0].videoSupportedFrameRateRanges[1].minFrameDuration, MediaTime::make(1, 60));
  EXPECT_TRUE(formats[1].videoSupportedFrameRateRanges.empty());
  EXPECT_EQ(device.deviceType(), DeviceType::externalUnknown);
  EXPECT_EQ(device.mediaType(), MediaType::video);
}

// Before any stream, the active minimum duration follows the first format's highest rate, 1/30;
// once a stream at 1920x1080 picks the second format, it becomes 1/50, the highest rate across
// both of that format's ranges.
TEST(VirtualCameraTest, RunsAtTheHighestRateOfItsFormatUntilLocked) {
  // Setup
  VirtualCamera device(camera({{1280, 720, {{1, 30}}}, {1920, 1080, {{1, 15}, {50, 50}}}}), "cam-0");
  EXPECT_EQ(device.activeVideoMinFrameDuration(), MediaTime::make(1, 30));

  // Exercise and verify: the stream's size picks the format.
  SampleCollector frames;
  device.startStreaming({{1920, 1080}}, frames.sink());
  ASSERT_TRUE(frames.waitFor(1));
  device.stopStreaming();
  EXPECT_EQ(device.activeVideoMinFrameDuration(), MediaTime::make(1, 50));
  EXPECT_EQ(frames.buffers()[0]->duration(), MediaTime::make(1, 50));
  EXPECT_EQ(frames.buffers()[0]->formatDescription().dimensions(), (VideoDimensions{1920, 1080}));

  // A set duration wins; nonsense is ignored.
  ASSERT_FALSE(device.lockForConfiguration());
  device.setActiveVideoMinFrameDuration(MediaTime::make(1, 10));
  device.setActiveVideoMaxFrameDuration(MediaTime::make(1, 10));
  // A zero duration and an invalid one are both dropped, so the 1/10 set just before stays active
  // after unlock.
  device.setActiveVideoMinFrameDuration(MediaTime::make(0, 10));
  device.setActiveVideoMaxFrameDuration(MediaTime::invalid());
  device.unlockForConfiguration();
  EXPECT_EQ(device.activeVideoMinFrameDuration(), MediaTime::make(1, 10));
  EXPECT_EQ(device.activeVideoMaxFrameDuration(), MediaTime::make(1, 10));
}

TEST(VirtualCameraTest, TakesUpANewDurationAtTheNextFrame) {
  // Setup: streaming at 30 fps.
  VirtualCamera device(camera(), "cam-0");
  SampleCollector frames;
  device.startStreaming({{320, 240}}, frames.sink());
  ASSERT_TRUE(frames.waitFor(2));

  // Exercise: slow down to 5 fps while streaming.
  ASSERT_FALSE(device.lockForConfiguration());
  device.setActiveVideoMinFrameDuration(MediaTime::make(1, 5));
  device.setActiveVideoMaxFrameDuration(MediaTime::make(1, 5));
  device.unlockForConfiguration();
  // The count is taken after unlock; buffers[before] may still straddle the change, so the checks
  // below use the two frames after it.
  const std::size_t before = frames.buffers().size();
  ASSERT_TRUE(frames.waitFor(before + 3));
  device.stopStreaming();

  // Verification: from the first frame after the change on, a fifth of a
  // second apart, on the clock's grid of fifths; before it, on the grid of
  // thirtieths.
  const auto buffers = frames.buffers();
  const SampleBufferRef& last = buffers[before + 2];
  const SampleBufferRef& previous = buffers[before + 1];
  EXPECT_EQ(last->duration(), MediaTime::make(1, 5));
  EXPECT_EQ(subtract(last->presentationTimeStamp(), previous->presentationTimeStamp()), MediaTime::make(1, 5));
  // Slot k is stamped k / perSecond seconds, down to the nanosecond.
  const auto onGrid = [](const SampleBufferRef& frame, std::int64_t perSecond) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    const std::int64_t stamp = frame->presentationTimeStamp().value;
    const std::int64_t slot = (stamp * perSecond + kSecond - 1) / kSecond;
    return slot * kSecond / perSecond == stamp;
  };
  EXPECT_TRUE(onGrid(last, 5));
  EXPECT_TRUE(onGrid(previous, 5));
  EXPECT_TRUE(onGrid(buffers[0], 30));
  EXPECT_TRUE(onGrid(buffers[1], 30));
}

// failInput makes input creation return null with a described error; refuseLock makes the lock
// come back true, and the active duration stays at the default 1/30.
TEST(VirtualCameraTest, FailInputAndRefuseLock) {
  VirtualCameraEntry failing = camera();
  failing.failInput = true;
  failing.refuseLock = true;
  auto device = std::make_shared<VirtualCamera>(failing, "cam-0");

  Error error;
  EXPECT_EQ(CaptureDeviceInput::create(device, &error), nullptr);
  EXPECT_FALSE(error.localizedDescription.empty());
  EXPECT_TRUE(device->lockForConfiguration());
  EXPECT_EQ(device->activeVideoMinFrameDuration(), MediaTime::make(1, 30));

  auto healthy = std::make_shared<VirtualCamera>(camera(), "cam-1");
  EXPECT_NE(CaptureDeviceInput::create(healthy, &error), nullptr);
  EXPECT_FALSE(healthy->lockForConfiguration());
}

// At 100 fps the 200 ms sleep leaves room for about 20 more frames, so exactly 7 buffers shows the
// budget stops delivery; with notReadyEvery 3, frames at indices 2 and 5 are the ones not ready.
TEST(VirtualCameraTest, StopsAfterItsFrameBudgetAndMarksEveryNthNotReady) {
  // Setup: a fast camera that stops after 7 frames, every third not ready.
  VirtualCameraEntry entry = camera({{320, 240, {{1, 100}}}});
  entry.stopAfterFrames = 7;
  entry.notReadyEvery = 3;
  VirtualCamera device(entry, "cam-0");
  SampleCollector frames;

  // Exercise: stream for what would be 20 frames.
  device.startStreaming({{320, 240}}, frames.sink());
  ASSERT_TRUE(frames.waitFor(7));
  std::this_thread::sleep_for(200ms);
  device.stopStreaming();

  // Verification
  const auto buffers = frames.buffers();
  ASSERT_EQ(buffers.size(), 7u);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(buffers[i]->dataIsReady(), (i + 1) % 3 != 0) << "frame " << i;
    EXPECT_EQ(sequenceOf(buffers[i]), i);
  }

  // A new stream starts counting afresh.
  SampleCollector again;
  device.startStreaming({{320, 240}}, again.sink());
  ASSERT_TRUE(again.waitFor(1));
  device.stopStreaming();
  EXPECT_EQ(sequenceOf(again.buffers()[0]), 0);
}

// At 20 fps, 26 frames span more than a second, so at least one whole-second boundary falls
// between two frames.
TEST(VirtualCameraTest, FlashesOnTheFirstFrameOfEachSecond) {
  // Setup: 20 fps for a little over a second.
  VirtualCamera device(camera({{320, 240, {{20, 20}}}}), "cam-0");
  SampleCollector frames;
  device.startStreaming({{320, 240}}, frames.sink());
  ASSERT_TRUE(frames.waitFor(26));
  device.stopStreaming();

  // Verification: a flash exactly when a whole second lies between a frame
  // and the one before it, stamped exactly at that second (the frames lie
  // on the clock's grid of twentieths).
  const auto buffers = frames.buffers();
  int flashes = 0;
  for (std::size_t i = 1; i < buffers.size(); ++i) {
    const MediaTime stamp = buffers[i]->presentationTimeStamp();
    // Whole seconds of the nanosecond stamp; a flash is expected exactly when two consecutive
    // frames fall in different seconds.
    const auto second = [](const SampleBufferRef& b) { return b->presentationTimeStamp().value / 1'000'000'000; };
    const MediaData& data = buffers[i]->data();
    const bool flash = isFlashFrame(data.bytes.data(), 320, 240, 320);
    EXPECT_EQ(flash, second(buffers[i - 1]) < second(buffers[i])) << "frame " << i;
    // 50,000,000 ns is one twentieth of a second, the grid frames at 20 fps are stamped on.
    EXPECT_EQ(stamp.value % 50'000'000, 0) << "frame " << i;
    if (flash) {
      EXPECT_EQ(stamp.value % 1'000'000'000, 0) << "frame " << i;
    }
    flashes += flash ? 1 : 0;
  }
  EXPECT_GE(flashes, 1);
}

}  // namespace
}  // namespace lensmoor::test
