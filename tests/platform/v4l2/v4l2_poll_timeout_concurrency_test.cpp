/*
 * Checks the no-frame watchdog. A stream that stalls once is restarted and frames flow again with
 * no diagnostic. A stream that stalls again stops the camera and writes exactly one line. Rig
 * wires a one-camera fake kernel to a V4l2Camera with a 400 ms timeout and a diagnostics writer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/v4l2/camera_messages.h"
#include "platform/v4l2/testing/fake_v4l2_kernel.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/v4l2/v4l2_capture_backend.h"
#include "tests/platform/v4l2/support/fake_camera_builders.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

// Long against a frame interval (33 ms) even on a loaded machine, short for
// the test.
constexpr std::chrono::milliseconds kTimeout{400};

// Members are built before the constructor body runs, so diagnostics.writer() is ready before the
// camera is created.
struct Rig {
  std::shared_ptr<FakeV4l2Kernel> kernel;
  std::shared_ptr<V4l2Camera> camera;
  DiagnosticLines diagnostics;
  SampleCollector collector;

  explicit Rig(FakeCamera fake) : kernel(std::make_shared<FakeV4l2Kernel>(std::vector{std::move(fake)})) {
    CameraOptions options;
    options.noFrameTimeout = kTimeout;
    options.diagnostics = diagnostics.writer();
    // The cast gives null if the listed device is not a V4l2Camera.
    camera = std::dynamic_pointer_cast<V4l2Camera>(V4l2CaptureBackend(kernel, options).devices().at(0));
  }

  // Polls every 10 ms and returns false if the camera is still streaming at the deadline.
  bool waitUntilStopped(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (camera->isStreaming()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

TEST(V4l2PollTimeout, OneStallRestartsTheStreamAndFramesFlowAgain) {
  // Setup: three frames, then nothing until the stream is restarted.
  FakeCamera fake = simpleCamera("/dev/video0", "Sleepy Cam", V4L2_PIX_FMT_YUYV);
  fake.stallAfterFrames = 3;
  // Only the first stream-on stalls, so the restart gets frames again.
  fake.stallingStreamOns = 1;
  Rig rig(fake);

  // Exercise
  rig.camera->startStreaming(StreamConfiguration{{640, 480}}, rig.collector.sink());
  // Six frames means three before the stall and three after the restart.
  const bool resumed = rig.collector.waitFor(6);
  const bool streaming = rig.camera->isStreaming();
  rig.camera->stopStreaming();

  // Verification
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(streaming);
  // Two stream-ons: the start and exactly one restart.
  EXPECT_EQ(rig.kernel->cameraState("/dev/video0").streamOnCount, 2u);
  // A stall that recovers writes no diagnostic line.
  EXPECT_TRUE(rig.diagnostics.lines().empty());
  const auto received = rig.collector.received();
  // Stamps must keep rising across the restart.
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_GT(received[i].buffer->presentationTimeStamp(), received[i - 1].buffer->presentationTimeStamp());
  }
}

TEST(V4l2PollTimeout, RepeatedTimeoutsStopTheCameraWithOneLine) {
  // Setup: three frames, then never another one.
  FakeCamera fake = simpleCamera("/dev/video0", "Dead Cam", V4L2_PIX_FMT_YUYV);
  // stallingStreamOns is left unset here, so the restarted stream also gives nothing after its
  // frames.
  fake.stallAfterFrames = 3;
  Rig rig(fake);

  // Exercise
  rig.camera->startStreaming(StreamConfiguration{{640, 480}}, rig.collector.sink());
  // Two 400 ms timeouts fit well inside the 5 s limit.
  const bool stopped = rig.waitUntilStopped(std::chrono::seconds(5));

  // Verification: one restart, then the camera gives up and says so.
  ASSERT_TRUE(stopped);
  const FakeCameraState state = rig.kernel->cameraState("/dev/video0");
  // After giving up, the camera has turned streaming off, unmapped its buffers and delivered only
  // the first three frames.
  EXPECT_EQ(state.streamOnCount, 2u);
  EXPECT_FALSE(state.streaming);
  EXPECT_EQ(state.mappedBuffers, 0u);
  EXPECT_EQ(rig.collector.received().size(), 3u);
  // The text carries the camera's name and the 400 ms from kTimeout.
  EXPECT_EQ(
      rig.diagnostics.lines(),
      std::vector<std::string>{"Camera 'Dead Cam' stopped: no frame for 400 ms, also after restarting its stream"});
  rig.camera->stopStreaming();  // harmless once stopped
}

}  // namespace
}  // namespace lensmoor::test
