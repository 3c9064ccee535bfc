/*
 * Checks CaptureDeviceInput::create on V4L2 cameras. On success the node stays open and is already
 * set to 1280x720 in the camera's own fourcc. On failure create returns null, fills the error with
 * a reason, and leaves no file open on the node. Failure cases are a node that stops opening after
 * discovery, a camera with no 1280x720 size, and one that offers 1280x720 only as H264.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/capture/capture_device_input.h"
#include "platform/v4l2/testing/fake_v4l2_kernel.h"
#include "platform/v4l2/v4l2_capture_backend.h"
#include "tests/platform/v4l2/support/fake_camera_builders.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

TEST(V4l2Open, OpensACameraThatCapturesTheSessionSize) {
  // Setup
  auto kernel =
      std::make_shared<FakeV4l2Kernel>(std::vector{simpleCamera("/dev/video0", "Desk Cam", V4L2_PIX_FMT_YUYV)});
  CaptureDeviceRef camera = V4l2CaptureBackend(kernel).devices().at(0);
  // Exercise
  Error error;
  // create reports failure through the Error it is given and returns null, as the failing cases
  // expect.
  auto input = CaptureDeviceInput::create(camera, &error);
  // Verification: the node is held and already set to 1280x720.
  ASSERT_NE(input, nullptr) << error.localizedDescription;
  const FakeCameraState state = kernel->cameraState("/dev/video0");
  EXPECT_EQ(state.openFiles, 1);
  // No size is passed to create, yet the node is set to 1280x720, the size the session captures.
  EXPECT_EQ(state.width, 1280u);
  EXPECT_EQ(state.height, 720u);
  EXPECT_EQ(state.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
}

TEST(V4l2Open, FailsWhenTheCameraCannotBeUsed) {
  struct Case {
    const char* what;
    FakeCamera camera;
    int openErrorAfterDiscovery;
    const char* expectedText;
  };
  // Setup
  const Case cases[] = {
      {"node no longer opens", simpleCamera("/dev/video0", "Gone Cam", V4L2_PIX_FMT_YUYV), ENODEV,
       "Could not open camera 'Gone Cam' (/dev/video0)"},
      {"no 1280x720",
       fakeCamera("/dev/video0", "Small Cam",
                  {discreteFormat(V4L2_PIX_FMT_YUYV, {{640, 480, discreteIntervals({{1, 30}})}})}),
       0, "cannot capture 1280x720"},
      {"1280x720 only in a format it cannot convert",
       fakeCamera("/dev/video0", "H264 Cam",
                  {discreteFormat(V4L2_PIX_FMT_H264, {{1280, 720, discreteIntervals({{1, 30}})}})}),
       0, "cannot capture 1280x720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{c.camera});
    CaptureDeviceRef camera = V4l2CaptureBackend(kernel).devices().at(0);
    kernel->setOpenError("/dev/video0", c.openErrorAfterDiscovery);
    // Exercise
    Error error;
    auto input = CaptureDeviceInput::create(camera, &error);
    // Verification: no input, a reason, and the node is not held.
    EXPECT_EQ(input, nullptr);
    // Only a substring is required, so the message may add detail around it.
    EXPECT_NE(error.localizedDescription.find(c.expectedText), std::string::npos) << error.localizedDescription;
    EXPECT_EQ(kernel->cameraState("/dev/video0").openFiles, 0);
  }
}

}  // namespace
}  // namespace lensmoor::test
