#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/media/host_clock.h"
#include "platform/v4l2/testing/fake_v4l2_kernel.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/v4l2/v4l2_capture_backend.h"
#include "tests/platform/v4l2/support/fake_camera_builders.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

constexpr VideoDimensions kSize{640, 480};

std::shared_ptr<V4l2Camera> onlyCamera(const std::shared_ptr<FakeV4l2Kernel>& kernel) {
  return std::dynamic_pointer_cast<V4l2Camera>(V4l2CaptureBackend(kernel).devices().at(0));
}

std::uint8_t byteAt(const MediaData& data, int plane, int x, int y) {
  return data.bytes[data.planeOffset[plane] + static_cast<std::size_t>(y) * data.planeStride[plane] +
                    static_cast<std::size_t>(x)];
}

// Luma, Cb and Cr at a pixel, read from the buffer's own layout.
FakePixel pixelAt(const MediaData& data, PixelFormat format, int x, int y) {
  switch (format) {
    case PixelFormat::yuyv422: {
      const int pair = x / 2 * 4;
      return {byteAt(data, 0, x * 2, y), byteAt(data, 0, pair + 1, y), byteAt(data, 0, pair + 3, y)};
    }
    case PixelFormat::nv12:
      return {byteAt(data, 0, x, y), byteAt(data, 1, x / 2 * 2, y / 2), byteAt(data, 1, x / 2 * 2 + 1, y / 2)};
    case PixelFormat::yuv420p:
      break;
  }
  return {byteAt(data, 0, x, y), byteAt(data, 1, x / 2, y / 2), byteAt(data, 2, x / 2, y / 2)};
}

// The picture in the middle of each quadrant, plane by plane.
void expectFakePicture(const MediaData& data, PixelFormat format, int tolerance) {
  for (const int y : {kSize.height / 4, kSize.height * 3 / 4}) {
    for (const int x : {kSize.width / 4, kSize.width * 3 / 4}) {
      const FakePixel expected =
          fakePicturePixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kSize.width, kSize.height);
      const FakePixel actual = pixelAt(data, format, x, y);
      EXPECT_NEAR(actual.y, expected.y, tolerance) << "luma at " << x << "," << y;
      EXPECT_NEAR(actual.u, expected.u, tolerance) << "Cb at " << x << "," << y;
      EXPECT_NEAR(actual.v, expected.v, tolerance) << "Cr at " << x << "," << y;
    }
  }
}

TEST(V4l2Streaming, DeliversRawPicturesAsTheyComeAndJpegDecodedToYuv420p) {
  struct Case {
    const char* what;
    std::uint32_t fourcc;
    std::uint32_t padding;
    PixelFormat delivered;
    int tolerance;
  };
  // Setup: padded rows for the raw formats; JPEG is lossy.
  const Case cases[] = {
      {"YUYV", V4L2_PIX_FMT_YUYV, 64, PixelFormat::yuyv422, 0},
      {"NV12", V4L2_PIX_FMT_NV12, 32, PixelFormat::nv12, 0},
      {"MJPEG", V4L2_PIX_FMT_MJPEG, 0, PixelFormat::yuv420p, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCamera fake = simpleCamera("/dev/video0", "Desk Cam", c.fourcc);
    fake.bytesPerLinePadding = c.padding;
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{fake});
    auto camera = onlyCamera(kernel);
    ASSERT_FALSE(camera->open().has_value());
    SampleCollector collector;
    const MediaTime startedAt = hostTimeNow();

    // Exercise
    camera->startStreaming(StreamConfiguration{kSize}, collector.sink());
    ASSERT_TRUE(collector.waitFor(4));
    camera->stopStreaming();

    // Verification
    const auto received = collector.received();
    MediaTime previous = startedAt;
    for (const SampleCollector::Received& r : received) {
      const SampleBuffer& buffer = *r.buffer;
      EXPECT_TRUE(buffer.dataIsReady());
      EXPECT_EQ(buffer.numSamples(), 1);
      const VideoFormat* video = buffer.formatDescription().video();
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(video->dimensions, kSize);
      EXPECT_EQ(video->pixelFormat, c.delivered);
      EXPECT_EQ(buffer.duration(), MediaTime::make(1, 30));
      EXPECT_GT(buffer.presentationTimeStamp(), previous) << "stamps rise on the monotonic clock";
      EXPECT_LE(buffer.presentationTimeStamp(), r.arrivedAt);
      previous = buffer.presentationTimeStamp();
      expectFakePicture(buffer.data(), video->pixelFormat, c.tolerance);
    }
    // Only a skip the driver made, when a loaded machine held the reader
    // back past its buffers, may be counted.
    const DroppedFrameCounts drops = camera->droppedFrameCounts();
    const FakeCameraState state = kernel->cameraState("/dev/video0");
    EXPECT_EQ(drops.total() - drops.skippedByDriver, 0u);
    EXPECT_LE(drops.skippedByDriver, state.framesSkipped);
    EXPECT_EQ(state.fourcc, c.fourcc);
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.mappedBuffers, 0u);
    EXPECT_EQ(state.framesDequeued, received.size()) << "every frame taken from the driver was delivered";
  }
}

TEST(V4l2Streaming, StampsWithTheBufferTimeOnlyWhenTheDriverFlagsItMonotonic) {
  struct Case {
    const char* what;
    bool monotonic;
  };
  // Setup: the driver's stamps lie 200 ms before the frame is ready, far
  // more than a loaded machine takes from dequeue to delivery.
  constexpr std::int64_t kLatency = 200'000'000;
  const Case cases[] = {{"monotonic stamps", true}, {"stamps of another clock", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCamera fake = simpleCamera("/dev/video0", "Desk Cam", V4L2_PIX_FMT_YUYV);
    fake.monotonicTimestamps = c.monotonic;
    fake.captureLatencyNanoseconds = kLatency;
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{fake});
    auto camera = onlyCamera(kernel);
    SampleCollector collector;

    // Exercise
    camera->startStreaming(StreamConfiguration{kSize}, collector.sink());
    ASSERT_TRUE(collector.waitFor(3));
    camera->stopStreaming();

    // Verification: the buffer's own stamp is the earlier one; otherwise
    // the host clock at dequeue, just before arrival.
    for (const SampleCollector::Received& r : collector.received()) {
      const std::int64_t lead =
          subtract(r.arrivedAt, r.buffer->presentationTimeStamp()).convertScale(kHostTimescale).value;
      if (c.monotonic) {
        EXPECT_GE(lead, kLatency);
        EXPECT_LT(lead, 2 * kLatency);
      } else {
        EXPECT_GE(lead, 0);
        EXPECT_LT(lead, kLatency / 2);
      }
    }
  }
}

TEST(V4l2Streaming, CountsEveryLostFrameUnderItsReason) {
  struct Case {
    const char* what;
    FakeCamera fake;
    DroppedFrameCounts atLeast;
  };
  // Setup: a raw camera whose every 3rd frame is flagged bad, every 5th cut
  // short and every 4th sequence number never delivered; a compressed one
  // whose every 3rd frame is noise.
  FakeCamera flaky = simpleCamera("/dev/video0", "Flaky Cam", V4L2_PIX_FMT_YUYV);
  flaky.errorEvery = 3;
  flaky.truncateEvery = 5;
  flaky.skipEvery = 4;
  FakeCamera garbled = simpleCamera("/dev/video0", "Garbled Cam", V4L2_PIX_FMT_MJPEG);
  garbled.garbleEvery = 3;
  const Case cases[] = {
      {"flaky raw camera", flaky, {.skippedByDriver = 3, .flaggedCorrupt = 3, .incomplete = 1, .undecodable = 0}},
      {"garbled MJPEG camera", garbled, {.skippedByDriver = 0, .flaggedCorrupt = 0, .incomplete = 0, .undecodable = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kernel = std::make_shared<FakeV4l2Kernel>(std::vector{c.fake});
    auto camera = onlyCamera(kernel);
    SampleCollector collector;

    // Exercise
    camera->startStreaming(StreamConfiguration{kSize}, collector.sink());
    ASSERT_TRUE(collector.waitFor(8));
    camera->stopStreaming();

    // Verification: each reason counted, and every frame taken from the
    // driver is either delivered or counted. A loaded machine may hold the
    // reader back until the driver runs out of buffers and skips a number
    // too: every skip counted must be one the driver made.
    const DroppedFrameCounts drops = camera->droppedFrameCounts();
    const FakeCameraState state = kernel->cameraState("/dev/video0");
    // A reason the camera never gives stays at zero.
    const auto expectCount = [](std::uint64_t counted, std::uint64_t atLeast, const char* reason) {
      if (atLeast == 0) {
        EXPECT_EQ(counted, 0u) << reason;
      } else {
        EXPECT_GE(counted, atLeast) << reason;
      }
    };
    EXPECT_GE(drops.skippedByDriver, c.atLeast.skippedByDriver) << "skipped by the driver";
    EXPECT_LE(drops.skippedByDriver, state.framesSkipped) << "skipped by the driver";
    expectCount(drops.flaggedCorrupt, c.atLeast.flaggedCorrupt, "flagged corrupt");
    expectCount(drops.incomplete, c.atLeast.incomplete, "incomplete");
    expectCount(drops.undecodable, c.atLeast.undecodable, "undecodable");
    EXPECT_EQ(collector.received().size() + drops.flaggedCorrupt + drops.incomplete + drops.undecodable,
              state.framesDequeued);
  }
}

TEST(V4l2Streaming, StartingAgainReplacesSinkAndSize) {
  // Setup
  auto kernel =
      std::make_shared<FakeV4l2Kernel>(std::vector{simpleCamera("/dev/video0", "Desk Cam", V4L2_PIX_FMT_YUYV)});
  auto camera = onlyCamera(kernel);
  SampleCollector first;
  SampleCollector second;
  camera->startStreaming(StreamConfiguration{kSize}, first.sink());
  ASSERT_TRUE(first.waitFor(1));

  // Exercise
  camera->startStreaming(StreamConfiguration{{1280, 720}}, second.sink());
  const std::size_t firstCount = first.received().size();
  ASSERT_TRUE(second.waitFor(2));
  camera->stopStreaming();

  // Verification
  EXPECT_EQ(first.received().size(), firstCount) << "the old sink gets nothing more";
  for (const auto& r : second.received()) {
    EXPECT_EQ(r.buffer->formatDescription().dimensions(), (VideoDimensions{1280, 720}));
  }
}

TEST(V4l2Streaming, AfterStopNothingArrives) {
  // Setup
  auto kernel =
      std::make_shared<FakeV4l2Kernel>(std::vector{simpleCamera("/dev/video0", "Desk Cam", V4L2_PIX_FMT_YUYV)});
  auto camera = onlyCamera(kernel);
  SampleCollector collector;
  camera->startStreaming(StreamConfiguration{kSize}, collector.sink());
  ASSERT_TRUE(collector.waitFor(2));

  // Exercise
  camera->stopStreaming();
  const std::size_t atStop = collector.received().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));

  // Verification
  EXPECT_EQ(collector.received().size(), atStop);
  EXPECT_FALSE(camera->isStreaming());
  EXPECT_FALSE(kernel->cameraState("/dev/video0").streaming);
}

TEST(V4l2Streaming, AFrameNobodyKeepsGoesBackUnmadeAndUncounted) {
  // Setup: nobody keeps frames at first, as while the recorder is idle.
  auto kernel =
      std::make_shared<FakeV4l2Kernel>(std::vector{simpleCamera("/dev/video0", "Desk Cam", V4L2_PIX_FMT_YUYV)});
  auto camera = onlyCamera(kernel);
  SampleCollector collector;
  std::atomic<bool> kept{false};
  std::atomic<int> asked{0};
  const auto wanted = [&] {
    ++asked;
    return kept.load();
  };

  // Exercise
  camera->startStreaming(StreamConfiguration{kSize, wanted}, collector.sink());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (asked.load() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t whileUnwanted = collector.received().size();
  const FakeCameraState unwantedState = kernel->cameraState("/dev/video0");
  kept.store(true);
  const bool flowing = collector.waitFor(2);
  camera->stopStreaming();

  // Verification: each frame was asked about and went back to the driver in
  // time (none skipped), none reached the sink, none counted as lost; once
  // wanted, frames flow.
  EXPECT_GE(asked.load(), 4);
  EXPECT_GE(unwantedState.framesProduced, 4u);
  EXPECT_EQ(whileUnwanted, 0u);
  EXPECT_EQ(camera->droppedFrameCounts(), DroppedFrameCounts{});
  EXPECT_TRUE(flowing);
}

}  // namespace
}  // namespace lensmoor::test
