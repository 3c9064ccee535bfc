/*
 * Checks that V4l2CaptureBackend, given a fake kernel with five nodes, lists only the
 * video-capture nodes it can open, in numeric node order, each with its sizes and frame-duration
 * ranges. The builders describe each fake camera, and machine() lists them out of node order. The
 * first test also checks that discovery closes every node again. The second checks that listing
 * twice returns the same device objects, and the third that an empty kernel gives no cameras.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/v4l2/testing/fake_v4l2_kernel.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/v4l2/v4l2_capture_backend.h"
#include "tests/platform/v4l2/support/fake_camera_builders.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

// A camera with discrete sizes in two pixel formats and one it cannot use.
FakeCamera studioCamera() {
  return fakeCamera("/dev/video2", "Studio Cam",
                    {discreteFormat(V4L2_PIX_FMT_YUYV, {{640, 480, discreteIntervals({{1, 30}, {1, 15}})},
                                                        {1280, 720, discreteIntervals({{1, 10}, {1, 5}})}}),
                     discreteFormat(V4L2_PIX_FMT_H264, {{1920, 1080, discreteIntervals({{1, 60}})}}),
                     discreteFormat(V4L2_PIX_FMT_MJPEG, {{1280, 720, discreteIntervals({{1, 30}, {1, 15}})},
                                                         {1920, 1080, discreteIntervals({{1001, 30000}})}})});
}

// A camera that takes any size on a grid, at any rate from 1 to 60.
FakeCamera stepwiseCamera() {
  FakePixelFormat format;
  format.fourcc = V4L2_PIX_FMT_NV12;
  format.sizes.kind = FakeFrameSizes::Kind::stepwise;
  format.sizes.range = {160, 1920, 16, 120, 1080, 8};
  // Any interval from 1/60 s to 1/1 s, which becomes shortest 1/60 and longest 1/1 for every size.
  format.sizes.rangeIntervals = continuousIntervals({1, 60}, {1, 1});
  return fakeCamera("/dev/video10", "Stepwise Cam", {format});
}

// The nodes are given in the order video10, 3, 2, 1, 0. The result must still be video2 then
// video10, which is numeric order, since string order would put /dev/video10 first.
std::vector<FakeCamera> machine() {
  // This node shares the name "Studio Cam" with /dev/video2, but it only has metadata capture, so
  // a matching name alone does not make it a camera.
  FakeCamera metadata = fakeCamera("/dev/video3", "Studio Cam", {});
  metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  FakeCamera output = fakeCamera("/dev/video1", "Loop Out", {});
  output.deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
  FakeCamera locked = simpleCamera("/dev/video0", "Locked Cam", V4L2_PIX_FMT_YUYV);
  // Opening this node fails with EACCES, so it is left out even though it would offer YUYV.
  locked.openError = EACCES;
  return {stepwiseCamera(), metadata, studioCamera(), output, locked};
}

// shortest is the minimum frame duration (the highest rate) and longest is the maximum frame
// duration (the lowest rate).
struct ExpectedFormat {
  VideoDimensions size;
  MediaTime shortest;
  MediaTime longest;
};

// Formats must match the expected list in count and order. Each must report yuv420p, exactly one
// rate range, and rates that are the reciprocals of the durations.
void expectFormats(const CaptureDevice& device, const std::vector<ExpectedFormat>& expected) {
  const std::vector<CaptureDeviceFormat> formats = device.formats();
  ASSERT_EQ(formats.size(), expected.size()) << device.localizedName();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(device.localizedName() + " format " + std::to_string(i));
    EXPECT_EQ(formats[i].formatDescription.dimensions(), expected[i].size);
    const VideoFormat* video = formats[i].formatDescription.video();
    ASSERT_NE(video, nullptr);
    // Every listed format reports yuv420p, whether the node delivers YUYV, MJPEG or NV12.
    EXPECT_EQ(video->pixelFormat, PixelFormat::yuv420p);
    ASSERT_EQ(formats[i].videoSupportedFrameRateRanges.size(), 1u);
    const FrameRateRange& range = formats[i].videoSupportedFrameRateRanges[0];
    EXPECT_EQ(range.minFrameDuration, expected[i].shortest);
    EXPECT_EQ(range.maxFrameDuration, expected[i].longest);
    // For example, a shortest duration of 1001/30000 s must give a maximum rate of 30000/1001,
    // about 29.97 fps.
    EXPECT_DOUBLE_EQ(range.maxFrameRate, 1.0 / expected[i].shortest.seconds());
    EXPECT_DOUBLE_EQ(range.minFrameRate, 1.0 / expected[i].longest.seconds());
  }
}

TEST(V4l2Discovery, FindsVideoCaptureNodesInNodeOrderWithTheirFormats) {
  // Setup
  auto kernel = std::make_shared<FakeV4l2Kernel>(machine());
  V4l2CaptureBackend backend(kernel);
  // Exercise
  const std::vector<CaptureDeviceRef> devices = backend.devices();
  // Verification: the metadata node, the output node and the node that
  // cannot be opened are not cameras here.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->localizedName(), "Studio Cam");
  EXPECT_EQ(devices[0]->uniqueID(), "/dev/video2");
  EXPECT_EQ(devices[1]->localizedName(), "Stepwise Cam");
  EXPECT_EQ(devices[1]->uniqueID(), "/dev/video10");
  for (const CaptureDeviceRef& device : devices) {
    EXPECT_EQ(device->mediaType(), MediaType::video);
    EXPECT_EQ(device->deviceType(), DeviceType::externalUnknown);
  }
  // The 1280x720 entry merges YUYV {1/10, 1/5} with MJPEG {1/30, 1/15}: shortest 1/30 comes from
  // MJPEG and longest 1/5 from YUYV. The H264 1/60 at 1920x1080 does not count, leaving only
  // MJPEG's 1001/30000.
  expectFormats(*devices[0], {
                                 {{640, 480}, MediaTime::make(1, 30), MediaTime::make(1, 15)},
                                 {{1280, 720}, MediaTime::make(1, 30), MediaTime::make(1, 5)},
                                 {{1920, 1080}, MediaTime::make(1001, 30000), MediaTime::make(1001, 30000)},
                             });
  expectFormats(*devices[1], {
                                 {{320, 240}, MediaTime::make(1, 60), MediaTime::make(1, 1)},
                                 {{640, 480}, MediaTime::make(1, 60), MediaTime::make(1, 1)},
                                 {{1280, 720}, MediaTime::make(1, 60), MediaTime::make(1, 1)},
                                 {{1920, 1080}, MediaTime::make(1, 60), MediaTime::make(1, 1)},
                             });
  // Discovery leaves no node open.
  EXPECT_EQ(kernel->cameraState("/dev/video2").openFiles, 0);
  EXPECT_EQ(kernel->cameraState("/dev/video10").openFiles, 0);
}

TEST(V4l2Discovery, ACameraFoundAgainIsTheSameDevice) {
  // Setup
  auto kernel = std::make_shared<FakeV4l2Kernel>(machine());
  V4l2CaptureBackend backend(kernel);
  const std::vector<CaptureDeviceRef> first = backend.devices();
  // Exercise
  const std::vector<CaptureDeviceRef> second = backend.devices();
  // Verification
  ASSERT_EQ(second.size(), first.size());
  // The refs themselves are compared position by position, so a second listing must hand back the
  // same devices.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]);
}

TEST(V4l2Discovery, NoNodesNoCameras) {
  // Setup
  V4l2CaptureBackend backend(std::make_shared<FakeV4l2Kernel>(std::vector<FakeCamera>{}));
  // Exercise and verification
  EXPECT_TRUE(backend.devices().empty());
}

}  // namespace
}  // namespace lensmoor::test
