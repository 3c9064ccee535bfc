#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform::v4l2 {

// The simulated hardware behind FakeV4l2Kernel: what one /dev/video node
// reports and how it behaves. Values.

// VIDIOC_ENUM_FRAMEINTERVALS for one size.
struct FakeFrameIntervals {
  enum class Kind { discrete, stepwise, continuous };
  Kind kind = Kind::discrete;
  std::vector<v4l2_fract> discrete;  // in the driver's order
  v4l2_fract minimum{};              // stepwise and continuous
  v4l2_fract maximum{};
  v4l2_fract step{};  // stepwise
};

struct FakeDiscreteSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FakeFrameIntervals intervals;
};

// VIDIOC_ENUM_FRAMESIZES for one pixel format.
struct FakeFrameSizes {
  enum class Kind { discrete, stepwise, continuous };
  Kind kind = Kind::discrete;
  std::vector<FakeDiscreteSize> discrete;
  v4l2_frmsize_stepwise range{};      // stepwise and continuous
  FakeFrameIntervals rangeIntervals;  // every size of the range
};

struct FakePixelFormat {
  std::uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  std::string description = "YUYV 4:2:2";
  FakeFrameSizes sizes;
};

struct FakeCamera {
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::string path = "/dev/video0";
  std::string card = "Fake Camera";
  std::string busInfo = "usb-fake-1";
  std::string driver = "fakecam";
  std::uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakePixelFormat> formats;

  int openError = 0;                      // errno of every open, 0 to open
  bool monotonicTimestamps = true;        // else stamps of unknown clock (the realtime clock)
  std::uint32_t bytesPerLinePadding = 0;  // extra bytes at the end of each raw row
  // Stalls: once the camera has delivered stallAfterFrames frames (over all
  // its streams), polls time out; a stream-on after the first
  // stallingStreamOns ones ends the stall.
  std::uint64_t stallAfterFrames = kNever;
  std::uint64_t stallingStreamOns = kNever;
  std::int64_t captureLatencyNanoseconds = 0;  // stamps lie this far before the frame is ready
  std::uint64_t errorEvery = 0;                // n > 0: every n-th frame is flagged V4L2_BUF_FLAG_ERROR
  std::uint64_t skipEvery = 0;                 // n > 0: every n-th sequence number is never delivered
  std::uint64_t truncateEvery = 0;             // n > 0: every n-th frame carries half its bytes
  std::uint64_t garbleEvery = 0;               // n > 0: every n-th frame carries noise (no JPEG decodes it)
  // n > 0: raw frames cycle through n pictures, each the picture with noise
  // of its own added, so that an encoder works as hard as on a real scene.
  std::uint32_t noisyPictures = 0;
  // Raw frames carry their number (over all streams, from 0) in the top
  // eighth as the virtual camera's sequence cells, so that a frame can be
  // found again in a recording; frameLog (when not empty) gets a line
  // "<number> <monotonic nanoseconds>" for each frame produced.
  bool stampsFrameNumbers = false;
  std::string frameLog;
};

// What the fake shows a test about one camera. Value type.
struct FakeCameraState {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  v4l2_fract timePerFrame{};
  std::vector<v4l2_fract> requestedTimePerFrame;  // every VIDIOC_S_PARM, in order
  std::uint64_t streamOnCount = 0;
  bool streaming = false;
  std::uint64_t framesProduced = 0;  // over all streams
  // Taken by a reader, over all streams: those made just before a stop may
  // still wait in the driver.
  std::uint64_t framesDequeued = 0;
  // Sequence numbers never delivered, by `skipEvery` or for want of a free
  // buffer (a reader that fell behind), over all streams.
  std::uint64_t framesSkipped = 0;
  int openFiles = 0;
  std::size_t mappedBuffers = 0;
};

// The picture of every frame of a fake camera, in the video range: four
// quadrants that tell the planes and their order apart. Pure.
struct FakePixel {
  std::uint8_t y = 0;
  std::uint8_t u = 0;
  std::uint8_t v = 0;
};
FakePixel fakePicturePixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace platform::v4l2
