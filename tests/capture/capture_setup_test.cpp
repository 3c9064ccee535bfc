/*
 * Tests the set-up helpers in this process: how a resolution text picks a session preset, which
 * 1280x720 frame-rate range a camera offers, how a rate becomes a frame duration, and how a
 * bitrate enters the video settings. The fixture then builds whole controllers on fake devices,
 * installing a fake capture backend before each is made and clearing it after each test. The
 * checks read the fake camera's recorded calls and the controller's state.
 */
#include "capture/capture_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/lensmoor.h"
#include "platform/foundation/queued_line_writer.h"
#include "tests/capture/support/fake_capture_backend.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {
namespace {

using platform::MediaTime;
using test::FakeCaptureDevice;
using test::videoFormat;

// Only the five exact texts pick their own preset; an upper-case X, a leading space or an empty
// text fall back to 1280x720.
TEST(SessionPresetTest, ResolutionTextChoosesThePreset) {
  using platform::SessionPreset;
  const std::vector<std::pair<std::string, SessionPreset>> cases{
      {"320x240", SessionPreset::preset320x240},     {"640x480", SessionPreset::preset640x480},
      {"960x540", SessionPreset::preset960x540},     {"1280x720", SessionPreset::preset1280x720},
      {"1920x1080", SessionPreset::preset1920x1080}, {"1920X1080", SessionPreset::preset1280x720},
      {" 640x480", SessionPreset::preset1280x720},   {"", SessionPreset::preset1280x720}};
  for (const auto& [resolution, preset] : cases) {
    EXPECT_EQ(sessionPresetForResolution(resolution), preset) << resolution;
  }
}

// Of the 1280x720 formats, the third is the last with any ranges; the fourth has none, and
// 720x1280 does not count. Its last range {5, 25} wins over {2, 24}, so the shortest allowed
// duration is a 25th of a second and the longest a fifth.
TEST(FrameDurationLimitsTest, LastRangeOfTheLast1280x720FormatWithRanges) {
  const auto limits = frameDurationLimits({videoFormat(1280, 720, {{1, 30}}), videoFormat(1920, 1080, {{1, 60}}),
                                           videoFormat(1280, 720, {{2, 24}, {5, 25}}), videoFormat(1280, 720, {}),
                                           videoFormat(720, 1280, {{1, 50}})});

  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->minimum, test::durationOfRate(25));
  EXPECT_EQ(limits->maximum, test::durationOfRate(5));
}

TEST(FrameDurationLimitsTest, NoneWithout1280x720Ranges) {
  EXPECT_FALSE(frameDurationLimits({}).has_value());
  EXPECT_FALSE(frameDurationLimits({videoFormat(1920, 1080, {{1, 30}}), videoFormat(1280, 720, {})}).has_value());
}

// The duration is one million over the rate times one million, so 29.97 keeps its digits as
// 1000000/29970000. The scale saturates at the largest 32-bit value, and a rate that is negative
// or so small that its scale would round to zero gets a scale of 1.
TEST(DesiredFrameDurationTest, MillionthsOfAFrame) {
  const std::vector<std::pair<double, MediaTime>> cases{
      {30.0, MediaTime::make(1000000, 30000000)},
      {29.97, MediaTime::make(1000000, 29970000)},
      {0.5, MediaTime::make(1000000, 500000)},
      {2147.483647, MediaTime::make(1000000, 2147483647)},
      // Beyond what the command line lets through: saturated, never overflowing.
      {5000.0, MediaTime::make(1000000, 2147483647)},
      {1e-9, MediaTime::make(1000000, 1)},
      {-1.0, MediaTime::make(1000000, 1)}};
  for (const auto& [rate, expected] : cases) {
    const MediaTime duration = desiredFrameDuration(rate);
    EXPECT_EQ(duration.value, expected.value) << rate;
    EXPECT_EQ(duration.timescale, expected.timescale) << rate;
    EXPECT_TRUE(duration.isValid()) << rate;
    EXPECT_EQ(duration.epoch, 0) << rate;
  }
}

// Only the average bitrate inside the compression properties changes; the codec, the width and the
// expected source frame rate come through as recommended.
TEST(VideoSettingsTest, AverageBitRateGoesIntoTheCompressionProperties) {
  const platform::Settings recommended{
      {platform::kVideoCodecKey, platform::kVideoCodecTypeH264},
      {platform::kVideoWidthKey, 1280},
      {platform::kVideoCompressionPropertiesKey,
       {{platform::kVideoAverageBitRateKey, 123}, {platform::kVideoExpectedSourceFrameRateKey, 30}}}};

  const auto settings = videoSettingsWithBitrate(recommended, 4194304);

  platform::Settings expected = recommended;
  expected[platform::kVideoCompressionPropertiesKey][platform::kVideoAverageBitRateKey] = 4194304;
  EXPECT_EQ(settings, expected);
}

// Compression properties that are absent, a string or an array are replaced by an object holding
// only the average bitrate, while the other keys are kept.
TEST(VideoSettingsTest, MissingOrMalformedCompressionPropertiesStartEmpty) {
  const platform::Settings onlyBitrate{{platform::kVideoAverageBitRateKey, 2097152}};
  for (const platform::Settings& compression :
       {platform::Settings(), platform::Settings("text"), platform::Settings::array({1, 2})}) {
    platform::Settings recommended{{platform::kVideoCodecKey, platform::kVideoCodecTypeH264}};
    if (!compression.is_null()) recommended[platform::kVideoCompressionPropertiesKey] = compression;

    const auto settings = videoSettingsWithBitrate(recommended, 2097152);

    EXPECT_EQ(settings[platform::kVideoCodecKey], platform::kVideoCodecTypeH264);
    EXPECT_EQ(settings[platform::kVideoCompressionPropertiesKey], onlyBitrate);
  }
}

// Set-up in this process on fake devices. The controllers live on, as in the
// program; the command loop each starts reads an empty standard input.
class CaptureSetUpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr); }
  void TearDown() override { platform::setCaptureBackendForTesting(nullptr); }

  // Installs a backend holding `devices` first, because the constructor searches through it for
  // the camera named "Bench" and the microphone. The controller gets this frame rate and no other
  // options.
  Lensmoor& makeLensmoor(std::vector<platform::CaptureDeviceRef> devices, double frameRate,
                         std::optional<std::string> audioDevice = std::nullopt) {
    platform::setCaptureBackendForTesting(std::make_shared<test::FakeCaptureBackend>(std::move(devices)));
    // Allocated once and never freed, so every controller made here outlives its test and no
    // destructor runs at exit.
    static auto* const controllers = new std::vector<Lensmoor*>();
    controllers->push_back(
        new Lensmoor("Bench", std::move(audioDevice), std::nullopt, frameRate, std::nullopt, std::nullopt));
    return *controllers->back();
  }
};

struct LockCase {
  double frameRate;
  MediaTime clamped;
};

TEST_F(CaptureSetUpTest, LocksTheFrameDurationWithinTheRangeAfterTheSessionRuns) {
  // The camera's last 1280x720 format with ranges is {5, 25}, so rates are clamped to 5–25 frames
  // per second. A rate of 60 becomes a 25th of a second and 2 becomes a fifth, while 12.5 and 25
  // keep the duration desiredFrameDuration gives.
  const std::vector<LockCase> cases{{60.0, test::durationOfRate(25)},             // above: the range's minimum duration
                                    {2.0, test::durationOfRate(5)},               // below: its maximum duration
                                    {12.5, MediaTime::make(1000000, 12500000)},   // inside: the requested duration
                                    {25.0, MediaTime::make(1000000, 25000000)}};  // on the edge
  for (const LockCase& c : cases) {
    auto camera = FakeCaptureDevice::camera("Bench Camera",
                                            {videoFormat(1280, 720, {{1, 60}}), videoFormat(1280, 720, {{5, 25}})});

    const Lensmoor& controller = makeLensmoor({camera}, c.frameRate);

    EXPECT_EQ(camera->activeVideoMinFrameDuration(), c.clamped) << c.frameRate;
    EXPECT_EQ(camera->activeVideoMaxFrameDuration(), c.clamped) << c.frameRate;
    // The session is started before the lock, and both limits are set to the same duration, which
    // fixes the camera to one frame rate.
    EXPECT_EQ(camera->calls(), (std::vector<std::string>{"start", "lock", "setMin", "setMax", "unlock"}));
    EXPECT_EQ(controller.stateForTesting().videoCaptureDevice, camera);
  }
}

TEST_F(CaptureSetUpTest, RefusedLockLeavesTheDurationsAndGoesOn) {
  auto camera = FakeCaptureDevice::camera("Bench Camera", {videoFormat(1280, 720, {{1, 30}})});
  camera->refuseLock = true;
  ::testing::internal::CaptureStderr();

  const Lensmoor& controller = makeLensmoor({camera}, 30.0);
  // Lines to standard error go through a queue, so they are flushed, waiting up to 20 seconds,
  // before the capture is read; without this the captured text could be missing lines.
  platform::flushStandardErrorLines(std::chrono::seconds(20));  // the console's queued lines
  const std::string printed = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(printed,
            "Could not lock for configuration input device 'Bench'\n"
            "Ready. Enter '-o <output_path>' to start recording\n");
  EXPECT_FALSE(camera->activeVideoMinFrameDuration().isValid());
  EXPECT_FALSE(camera->activeVideoMaxFrameDuration().isValid());
  EXPECT_TRUE(controller.stateForTesting().captureSession->isRunning());
}

// A microphone in the catalog is left alone when no audio name is given; before any take there is
// no video data handler and no recording in progress.
TEST_F(CaptureSetUpTest, WithoutAudioNameOnlyTheVideoSideExists) {
  auto camera = FakeCaptureDevice::camera("Bench Camera", {videoFormat(1280, 720, {{1, 30}})});
  auto microphone = FakeCaptureDevice::microphone("Bench Microphone");

  const Lensmoor& controller = makeLensmoor({camera, microphone}, 30.0);

  const Lensmoor::StateForTesting state = controller.stateForTesting();
  EXPECT_NE(state.captureSession, nullptr);
  EXPECT_EQ(state.videoCaptureInput->device(), camera);
  EXPECT_NE(state.videoCaptureOutput, nullptr);
  EXPECT_EQ(state.audioCaptureDevice, nullptr);
  EXPECT_EQ(state.audioCaptureInput, nullptr);
  EXPECT_EQ(state.audioCaptureOutput, nullptr);
  EXPECT_EQ(state.videoDataHandler, nullptr);
  EXPECT_FALSE(state.flags.recordingInProgress);
}

// The prefix "Bench" also fits the camera, which comes first, and "Desk Microphone" is skipped.
// The microphone is still the one chosen, so the audio search looks only at microphones.
TEST_F(CaptureSetUpTest, AudioNameAddsTheMicrophoneFoundByPrefix) {
  auto camera = FakeCaptureDevice::camera("Bench Camera", {videoFormat(1280, 720, {{1, 30}})});
  auto other = FakeCaptureDevice::microphone("Desk Microphone");
  auto microphone = FakeCaptureDevice::microphone("Bench Microphone");

  const Lensmoor& controller = makeLensmoor({camera, other, microphone}, 30.0, "Bench");

  const Lensmoor::StateForTesting state = controller.stateForTesting();
  EXPECT_EQ(state.audioCaptureDevice, microphone);
  ASSERT_NE(state.audioCaptureInput, nullptr);
  EXPECT_EQ(state.audioCaptureInput->device(), microphone);
  EXPECT_NE(state.audioCaptureOutput, nullptr);
}

}  // namespace
}  // namespace lensmoor::test
