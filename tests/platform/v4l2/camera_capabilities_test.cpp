/*
 * Checks the V4L2 helpers against worked numbers without a device: the /dev listing filter, the
 * conversion from durations to fractions, and how CameraCapabilities become capture formats and
 * stream choices. Tables of Case values let several inputs share one check.
 */
#include "platform/v4l2/camera_capabilities.h"

#include <gtest/gtest.h>

#include "platform/v4l2/frame_interval.h"
#include "platform/v4l2/video_node_names.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::v4l2;
namespace {

// Bare "video", "video-legacy", "vbi0" and "null" drop out. The numbers sort numerically, so
// video2 comes before video10, where a string sort would put video10 first.
TEST(VideoNodeNames, KeepsOnlyVideoNodesInNumericOrder) {
  // Setup
  const std::vector<std::string> entries = {"video10", "null", "video2", "video", "video-legacy", "vbi0", "video0"};
  // Exercise
  const std::vector<std::string> nodes = orderedVideoNodes("/dev", entries);
  // Verification
  EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/video0", "/dev/video2", "/dev/video10"}));
}

// Fractions come out reduced: 1000000/30000000 divides by 1000000 to 1/30, and 1000000/29970000
// divides by 10000 to 100/2997. An invalid or zero duration gives 0/0.
TEST(FrameInterval, DurationsReachTheDriverInLowestTerms) {
  struct Case {
    MediaTime duration;
    v4l2_fract expected;
  };
  // Setup: what set-up asks for at 30 and 29.97 frames a second.
  const Case cases[] = {
      {MediaTime::make(1000000, 30000000), {1, 30}},
      {MediaTime::make(1000000, 29970000), {100, 2997}},
      {MediaTime::make(1, 5), {1, 5}},
      {MediaTime::invalid(), {0, 0}},
      {MediaTime::make(0, 30), {0, 0}},
  };
  for (const Case& c : cases) {
    // Exercise
    const v4l2_fract interval = intervalFromDuration(c.duration);
    // Verification
    EXPECT_EQ(interval.numerator, c.expected.numerator) << c.duration.value << "/" << c.duration.timescale;
    EXPECT_EQ(interval.denominator, c.expected.denominator) << c.duration.value << "/" << c.duration.timescale;
  }
}

// The shortest interval, 1/30 s, gives the top rate of 30. The longest, 1001/15000 s, gives the
// bottom rate of 15000/1001, about 14.985.
TEST(FrameInterval, RangeKeepsRationalDurations) {
  // Exercise: a driver's 1/30 s to 1001/15000 s.
  const FrameRateRange range = frameRateRange({1, 30}, {1001, 15000});
  // Verification
  EXPECT_EQ(range.minFrameDuration, MediaTime::make(1, 30));
  EXPECT_EQ(range.maxFrameDuration, MediaTime::make(1001, 15000));
  EXPECT_DOUBLE_EQ(range.maxFrameRate, 30.0);
  EXPECT_DOUBLE_EQ(range.minFrameRate, 15000.0 / 1001.0);
}

// The 1280x720 range spans both pixel formats, from MJPEG's 1/30 to YUYV's 1/5. 640x480 has only
// 0/0 intervals; it still yields a format, but with no range.
TEST(CameraCapabilities, OneFormatPerSizeSpanningEveryPixelFormat) {
  // Setup: 1280x720 at 5-10 fps raw and 15-30 fps compressed.
  CameraCapabilities capabilities;
  capabilities.sizes = {
      {{1280, 720}, {{V4L2_PIX_FMT_YUYV, {{1, 10}, {1, 5}}}, {V4L2_PIX_FMT_MJPEG, {{1, 30}, {1, 15}}}}},
      {{640, 480}, {{V4L2_PIX_FMT_YUYV, {{0, 0}, {0, 0}}}}},
  };
  // Exercise
  const std::vector<CaptureDeviceFormat> formats = captureFormats(capabilities);
  // Verification
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].formatDescription.dimensions(), (VideoDimensions{1280, 720}));
  ASSERT_EQ(formats[0].videoSupportedFrameRateRanges.size(), 1u);
  EXPECT_EQ(formats[0].videoSupportedFrameRateRanges[0].minFrameDuration, MediaTime::make(1, 30));
  EXPECT_EQ(formats[0].videoSupportedFrameRateRanges[0].maxFrameDuration, MediaTime::make(1, 5));
  EXPECT_EQ(formats[1].formatDescription.dimensions(), (VideoDimensions{640, 480}));
  EXPECT_TRUE(formats[1].videoSupportedFrameRateRanges.empty()) << "a size without intervals has no range";
}

// By the numbers, (540 - 120) / 8 = 52.5, so 960x540 is left out. 1280x720 fits, as (1280 - 160) /
// 16 = 70 and (720 - 120) / 8 = 75.
TEST(CameraCapabilities, StepwiseSizesStandForTheCommonSizesOnTheirGrid) {
  // Setup: 960x540 is off the 8-row grid that starts at 120 rows.
  v4l2_frmsize_stepwise range{};
  range.min_width = 160;
  range.max_width = 1920;
  range.step_width = 16;
  range.min_height = 120;
  range.max_height = 1080;
  range.step_height = 8;
  // Exercise
  const std::vector<VideoDimensions> sizes = representativeSizes(range);
  // Verification
  EXPECT_EQ(sizes, (std::vector<VideoDimensions>{{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}}));
}

// 1/30 is beyond YUYV's fastest 1/10, so MJPEG serves it. 1/8 lies within YUYV's 1/10 to 1/5 and
// is kept as asked. 1/1 is pulled back to YUYV's slowest, 1/5.
TEST(CameraCapabilities, ChoosesThePreferredPixelFormatFastEnoughForTheRate) {
  // Setup
  CameraCapabilities capabilities;
  capabilities.sizes = {
      {{1280, 720}, {{V4L2_PIX_FMT_MJPEG, {{1, 30}, {1, 15}}}, {V4L2_PIX_FMT_YUYV, {{1, 10}, {1, 5}}}}},
  };
  struct Case {
    std::optional<v4l2_fract> desired;
    std::uint32_t fourcc;
    v4l2_fract interval;
  };
  const Case cases[] = {
      {std::nullopt, V4L2_PIX_FMT_MJPEG, {1, 30}},  // no rate asked: the fastest
      {v4l2_fract{1, 30}, V4L2_PIX_FMT_MJPEG, {1, 30}},
      {v4l2_fract{1, 10}, V4L2_PIX_FMT_YUYV, {1, 10}},  // raw is preferred when fast enough
      {v4l2_fract{1, 8}, V4L2_PIX_FMT_YUYV, {1, 8}},
      {v4l2_fract{1, 60}, V4L2_PIX_FMT_MJPEG, {1, 30}},  // too fast for all: the fastest, at its limit
      {v4l2_fract{1, 1}, V4L2_PIX_FMT_YUYV, {1, 5}},     // slower than all: kept within bounds
  };
  for (const Case& c : cases) {
    // Exercise
    const std::optional<StreamChoice> choice = chooseStream(capabilities, {1280, 720}, c.desired);
    // Verification
    ASSERT_TRUE(choice.has_value());
    // The denominator asked for, or 0 when no rate was asked, names the failing case.
    EXPECT_EQ(choice->fourcc, c.fourcc) << (c.desired ? c.desired->denominator : 0);
    EXPECT_TRUE(sameInterval(choice->interval, c.interval)) << (c.desired ? c.desired->denominator : 0);
  }
  // A size missing from the capabilities gives no choice at all.
  EXPECT_FALSE(chooseStream(capabilities, {640, 480}, std::nullopt).has_value()) << "a size the camera lacks";
}

}  // namespace
}  // namespace lensmoor::test
