/*
 * Checks that a frame duration locked through lockForConfiguration reaches the fake driver. It
 * covers a stream already running, including the nearest offered rate on discrete cameras and
 * exact fractions on continuous ones. It also checks that a rate may force a different pixel
 * format, and that a lock made around startStreaming still gives one stream start. setUpDuration
 * builds the duration that set-up would lock, and lockFrameDuration sets it as both minimum and
 * maximum between lock and unlock.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/v4l2/frame_interval.h"
#include "platform/v4l2/testing/fake_v4l2_kernel.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/v4l2/v4l2_capture_backend.h"
#include "tests/platform/v4l2/support/fake_camera_builders.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

constexpr VideoDimensions k720p{1280, 720};

// What set-up locks for a rate: 1000000 over rate x 1000000.
MediaTime setUpDuration(double rate) { return MediaTime::make(1000000, static_cast<std::int32_t>(rate * 1000000)); }

// Setting min and max to the same duration pins one rate. The ASSERT returns only from this
// helper, so a failed lock skips the changes without ending the calling test.
void lockFrameDuration(CaptureDevice& camera, MediaTime duration) {
  ASSERT_FALSE(camera.lockForConfiguration().has_value());
  camera.setActiveVideoMinFrameDuration(duration);
  camera.setActiveVideoMaxFrameDuration(duration);
  camera.unlockForConfiguration();
}

// Offers 720p only at 30, 15 and 5 fps, so a request for 29.97 must settle on 1/30.
FakeCamera discreteCamera() {
  return fakeCamera("/dev/video0", "Discrete Cam",
                    {discreteFormat(V4L2_PIX_FMT_YUYV, {{1280, 720, discreteIntervals({{1, 30}, {1, 15}, {1, 5}})}})});
}

// Takes any interval from 1/60 s to 1/1 s, so a fractional request such as 100/2997 stays exact.
FakeCamera continuousCamera() {
  return fakeCamera("/dev/video0", "Continuous Cam",
                    {discreteFormat(V4L2_PIX_FMT_YUYV, {{1280, 720, continuousIntervals({1, 60}, {1, 1})}})});
}

TEST(V4l2FrameRateLock, ReachesTheDriverWhileStreaming) {
  // asked is the interval in the driver's last request, and inForce is what the driver runs at
  // afterwards. For 29.97 fps asked is 100/2997, while inForce is 1/30 on the discrete camera.
  struct Case {
    const char* what;
    FakeCamera fake;
    double rate;
    v4l2_fract asked;
    v4l2_fract inForce;
  };
  // Setup
  const Case cases[] = {
      {"discrete, offered", discreteCamera(), 15, {1, 15}, {1, 15}},
      {"discrete, nearest", discreteCamera(), 29.97, {100, 2997}, {1, 30}},
      {"continuous", continuousCamera(), 24, {1, 24}, {1, 24}},
      {"continuous, fractional", continuousCamera(), 29.97, {100, 2997}, {100, 2997}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh kernel per case keeps request history and stream counts from leaking between cases.
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{c.fake});
    CaptureDeviceRef camera = V4l2CaptureBackend(kernel).devices().at(0);
    SampleCollector collector;
    camera->startStreaming(StreamConfiguration{k720p}, collector.sink());
    // Waiting for a first frame makes the lock land on a stream that is already running.
    ASSERT_TRUE(collector.waitFor(1));

    // Exercise
    lockFrameDuration(*camera, setUpDuration(c.rate));
    // Clearing first means waitFor(2) counts only frames delivered after the change.
    collector.clear();
    const bool flowing = collector.waitFor(2);
    // Both durations are read before stopping, while the locked rate still applies.
    const MediaTime activeMin = camera->activeVideoMinFrameDuration();
    const MediaTime activeMax = camera->activeVideoMaxFrameDuration();
    camera->stopStreaming();

    // Verification: the driver was asked for the exact rate and runs at
    // what it could give; the camera reports that and stamps it.
    const FakeCameraState state = kernel->cameraState("/dev/video0");
    // back() is used because the unlocked start may already have made its own request.
    ASSERT_FALSE(state.requestedTimePerFrame.empty());
    EXPECT_TRUE(sameInterval(state.requestedTimePerFrame.back(), c.asked));
    EXPECT_TRUE(sameInterval(state.timePerFrame, c.inForce));
    // The camera reports what the driver gave, not what was asked: 29.97 on the discrete camera
    // reads back as 1/30.
    EXPECT_EQ(activeMin, durationFromInterval(c.inForce));
    EXPECT_EQ(activeMax, durationFromInterval(c.inForce));
    ASSERT_TRUE(flowing) << "frames flow after the change";
    EXPECT_EQ(collector.received().back().buffer->duration(), durationFromInterval(c.inForce));
  }
}

// MJPEG offers only 1/30 and 1/15 at 720p, so a 10 fps lock can only be met by YUYV at 1/10.
TEST(V4l2FrameRateLock, ANewRateMaySwitchThePixelFormat) {
  // Setup: raw 720p reaches only 10 fps, MJPEG 30.
  auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{
      fakeCamera("/dev/video0", "Mixed Cam",
                 {discreteFormat(V4L2_PIX_FMT_YUYV, {{1280, 720, discreteIntervals({{1, 10}, {1, 5}})}}),
                  discreteFormat(V4L2_PIX_FMT_MJPEG, {{1280, 720, discreteIntervals({{1, 30}, {1, 15}})}})})});
  CaptureDeviceRef camera = V4l2CaptureBackend(kernel).devices().at(0);
  SampleCollector collector;
  camera->startStreaming(StreamConfiguration{k720p}, collector.sink());
  ASSERT_TRUE(collector.waitFor(1));
  // Snapshot taken before the lock to show that the unlocked start picked MJPEG.
  const FakeCameraState before = kernel->cameraState("/dev/video0");

  // Exercise
  lockFrameDuration(*camera, setUpDuration(10));
  collector.clear();
  const bool flowing = collector.waitFor(1);
  camera->stopStreaming();

  // Verification
  EXPECT_EQ(before.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG)) << "unlocked: the fastest";
  const FakeCameraState after = kernel->cameraState("/dev/video0");
  EXPECT_EQ(after.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
  EXPECT_TRUE(sameInterval(after.timePerFrame, {1, 10}));
  EXPECT_TRUE(flowing);
}

// One case locks before startStreaming and one right after it. Either way the driver must see
// exactly one rate request and one stream-on, at 1/5.
TEST(V4l2FrameRateLock, ARateAskedBeforeOrRightAfterTheStartIsTheStreamsFirst) {
  struct Case {
    const char* what;
    bool lockFirst;
  };
  // Setup: set-up starts the session, then locks the rate; the camera waits
  // for it rather than start at its fastest and restart.
  const Case cases[] = {{"asked before the start", true}, {"asked right after the start", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{discreteCamera()});
    CaptureDeviceRef camera = V4l2CaptureBackend(kernel).devices().at(0);
    // open() returns an error only on failure; an empty result means the node is held.
    ASSERT_FALSE(camera->open().has_value());
    SampleCollector collector;

    // Exercise
    if (c.lockFirst) lockFrameDuration(*camera, setUpDuration(5));
    camera->startStreaming(StreamConfiguration{k720p}, collector.sink());
    if (!c.lockFirst) lockFrameDuration(*camera, setUpDuration(5));
    // Read right away, before any frame arrives, to show the rate is already in force once the
    // lock is released.
    const MediaTime active = camera->activeVideoMinFrameDuration();
    const bool flowing = collector.waitFor(1);
    camera->stopStreaming();

    // Verification: one stream, at the rate asked.
    const FakeCameraState state = kernel->cameraState("/dev/video0");
    // A second request or a second stream-on would mean the stream started at its fastest rate and
    // then restarted.
    ASSERT_EQ(state.requestedTimePerFrame.size(), 1u);
    EXPECT_TRUE(sameInterval(state.requestedTimePerFrame[0], {1, 5}));
    EXPECT_EQ(state.streamOnCount, 1u);
    EXPECT_EQ(active, MediaTime::make(1, 5)) << "in force once the lock is released";
    EXPECT_TRUE(flowing);
  }
}

}  // namespace
}  // namespace lensmoor::test
