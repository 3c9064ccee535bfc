/*
 * Tests how CaptureSession wires fake devices to outputs. Each test builds device, input, output
 * and queue pairs through the fixture, then adds them to a session. It then pushes buffers by hand
 * and drains the output's queue, so the shared RecordingDelegate's counts are settled before they
 * are checked. The tests fix which input an output connects to, and when devices stream: only
 * while running and while an input over them remains. They also check that a device shared by two
 * inputs starts once, what settings outputs recommend, and what the device's buffersWanted
 * callback answers and counts with and without a delegate.
 */
#include "platform/capture/capture_session.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/media/drop_counter.h"
#include "tests/platform/capture/support/recording_delegate.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {
using namespace platform;
namespace {

// One device with its input, and an output with its own queue.
struct Pair {
  // All four are shared pointers, so a test can hand one pair's device to another pair. The queue
  // is the one the output's delegate calls run on, so draining it is what makes the delegate's
  // counts final.
  std::shared_ptr<FakeCaptureDevice> device;
  std::shared_ptr<CaptureDeviceInput> input;
  CaptureOutputRef output;
  std::shared_ptr<DispatchQueue> queue;
};

// Every pair reports to the one delegate, which files each buffer under the output it came
// through, so a single delegate can tell all the pairs in a test apart.
class CaptureSessionTest : public ::testing::Test {
 protected:
  // Passing an existing device builds a second input over that same device, as
  // TwoInputsOfOneDeviceShareItsStream needs; otherwise a new fake of the given medium is made.
  Pair makePair(const std::string& name, MediaType type, std::shared_ptr<FakeCaptureDevice> device = nullptr) {
    Pair pair;
    pair.device = device ? device : std::make_shared<FakeCaptureDevice>(name, type);
    // No error out-parameter is passed; with these fakes open succeeds, so the input is not null.
    pair.input = CaptureDeviceInput::create(pair.device, nullptr);
    if (type == MediaType::video) {
      pair.output = std::make_shared<CaptureVideoDataOutput>();
    } else {
      pair.output = std::make_shared<CaptureAudioDataOutput>();
    }
    pair.queue = DispatchQueue::createSerial(name);
    pair.output->setSampleBufferDelegate(&delegate, pair.queue);
    return pair;
  }
  // Pushes one buffer through `pair.device` and waits for the queue.
  void pushAndDrain(const Pair& pair, std::int64_t stamp) {
    // drain only waits for tasks submitted before it is called, so the push must come first for
    // its delivery to be covered.
    pair.device->push(makeBuffer(pair.device->mediaType(), stamp));
    drain(*pair.queue);
  }

  // Declared before session, so the session is destroyed first, while the delegate its outputs
  // still point to exists.
  RecordingDelegate delegate;
  CaptureSession session;
};

TEST_F(CaptureSessionTest, ConnectsEachOutputToTheNewestFreeInputOfItsMedium) {
  // Setup: the set-up order (video input, video output, audio input, audio
  // output), then a second audio pair added output first.
  Pair video = makePair("video", MediaType::video);
  Pair audio = makePair("audio", MediaType::audio);
  Pair second = makePair("second", MediaType::audio);
  session.addInput(video.input);
  session.addOutput(video.output);
  session.addInput(audio.input);
  session.addOutput(audio.output);
  session.addOutput(second.output);
  // The second audio output is added before its input exists; the test expects it to end up with
  // this input, not the earlier audio input that audio.output already holds.
  session.addInput(second.input);
  session.startRunning();

  // Exercise
  pushAndDrain(video, 1);
  pushAndDrain(audio, 2);
  pushAndDrain(second, 3);

  // Verification: each output saw its own device's buffer alone.
  ASSERT_EQ(delegate.count(*video.output), 1u);
  ASSERT_EQ(delegate.count(*audio.output), 1u);
  ASSERT_EQ(delegate.count(*second.output), 1u);
  // makeBuffer stamps in 30ths of a second, so stamp 1 reads back as 1/30. A different stamp here
  // would mean a buffer reached the wrong output.
  EXPECT_EQ(delegate.received(*video.output)[0]->presentationTimeStamp(), MediaTime::make(1, 30));
  EXPECT_EQ(delegate.received(*audio.output)[0]->presentationTimeStamp(), MediaTime::make(2, 30));
  EXPECT_EQ(delegate.received(*second.output)[0]->presentationTimeStamp(), MediaTime::make(3, 30));
}

TEST_F(CaptureSessionTest, StreamsOnlyWhileRunningAndStartsInputsAddedMeanwhile) {
  // Setup
  session.setSessionPreset(SessionPreset::preset640x480);
  Pair video = makePair("video", MediaType::video);
  session.addInput(video.input);
  session.addOutput(video.output);
  EXPECT_FALSE(video.device->streaming());

  // Exercise and verify: start, an audio pair while running, stop.
  session.startRunning();
  EXPECT_TRUE(session.isRunning());
  EXPECT_TRUE(video.device->streaming());
  // The preset decides the size passed to the device when streaming starts: 640x480 here.
  EXPECT_EQ(video.device->lastConfiguration().videoSize, (VideoDimensions{640, 480}));

  Pair audio = makePair("audio", MediaType::audio);
  session.addInput(audio.input);
  session.addOutput(audio.output);
  // An input added while the session runs is started at once; otherwise the push below would
  // deliver nothing and the count would stay 0.
  EXPECT_TRUE(audio.device->streaming());
  pushAndDrain(audio, 1);
  EXPECT_EQ(delegate.count(*audio.output), 1u);

  session.stopRunning();
  EXPECT_FALSE(session.isRunning());
  EXPECT_FALSE(video.device->streaming());
  EXPECT_FALSE(audio.device->streaming());
}

TEST_F(CaptureSessionTest, RemovalStopsDeliveryBeforeItReturns) {
  // Setup: two audio pairs, the newer one to be removed as the command loop
  // does (output, then input).
  Pair video = makePair("video", MediaType::video);
  Pair older = makePair("older", MediaType::audio);
  Pair newer = makePair("newer", MediaType::audio);
  for (const Pair* p : {&video, &older, &newer}) {
    session.addInput(p->input);
    session.addOutput(p->output);
  }
  session.startRunning();

  // Exercise
  session.removeOutput(newer.output);
  // Sampled between the two removals: taking away the output alone leaves the device streaming,
  // and the push that follows must still reach nobody.
  const bool streamsBetween = newer.device->streaming();
  pushAndDrain(newer, 1);  // input still there, output gone
  // Removing the input is what stops the newer device, as the check on its streaming state below
  // expects.
  session.removeInput(newer.input);
  pushAndDrain(older, 2);
  pushAndDrain(video, 3);

  // Verification: the removed output got nothing, its device stopped, the
  // others go on.
  EXPECT_TRUE(streamsBetween);
  EXPECT_EQ(delegate.count(*newer.output), 0u);
  EXPECT_FALSE(newer.device->streaming());
  EXPECT_EQ(delegate.count(*older.output), 1u);
  EXPECT_EQ(delegate.count(*video.output), 1u);
  EXPECT_EQ(newer.output->droppedBufferCounts().noDelegate, 0u);  // never even offered
}

TEST_F(CaptureSessionTest, TwoInputsOfOneDeviceShareItsStream) {
  // Setup: the same microphone added again while its first pair stays.
  Pair first = makePair("first", MediaType::audio);
  // Passing first.device makes both inputs wrap one device.
  Pair again = makePair("again", MediaType::audio, first.device);
  session.addInput(first.input);
  session.addOutput(first.output);
  session.startRunning();
  session.addInput(again.input);
  session.addOutput(again.output);

  // Exercise and verify: one stream feeds both outputs.
  EXPECT_EQ(first.device->starts(), 1);
  pushAndDrain(first, 1);
  // pushAndDrain drained only first.queue; the buffer also went to again.queue, which needs its
  // own drain before counting.
  drain(*again.queue);
  EXPECT_EQ(delegate.count(*first.output), 1u);
  EXPECT_EQ(delegate.count(*again.output), 1u);

  // Removing the newer pair keeps the device streaming for the older one.
  session.removeOutput(again.output);
  session.removeInput(again.input);
  EXPECT_TRUE(first.device->streaming());
  pushAndDrain(first, 2);
  EXPECT_EQ(delegate.count(*first.output), 2u);
  // Still 1: after its pair's removal the second push reached only the older output.
  EXPECT_EQ(delegate.count(*again.output), 1u);

  // With the last input over the device gone, the device stops.
  session.removeInput(first.input);
  EXPECT_FALSE(first.device->streaming());
}

TEST_F(CaptureSessionTest, OutputsRecommendSettingsForWhatTheyAreConnectedTo) {
  // Setup
  session.setSessionPreset(SessionPreset::preset1920x1080);
  Pair video = makePair("video", MediaType::video);
  // The 25 fps expected rate checked below follows from this 1/25 s minimum frame duration.
  video.device->setActiveVideoMinFrameDuration(MediaTime::make(1, 25));
  Pair audio = makePair("audio", MediaType::audio);
  session.addInput(video.input);
  session.addOutput(video.output);
  session.addInput(audio.input);
  session.addOutput(audio.output);
  // These casts hold because makePair chose the output class by medium.
  auto& videoOutput = static_cast<CaptureVideoDataOutput&>(*video.output);
  auto& audioOutput = static_cast<CaptureAudioDataOutput&>(*audio.output);

  // Exercise
  const Settings videoSettings = videoOutput.recommendedVideoSettingsForAssetWriter(kFileTypeMPEG4);
  const Settings audioSettings = audioOutput.recommendedAudioSettingsForAssetWriter(kFileTypeMPEG4);

  // Verification: the preset's size, the camera's rate (25 fps), the
  // microphone's format (44.1 kHz stereo).
  EXPECT_EQ(videoSettings[kVideoCodecKey], "avc1");
  EXPECT_EQ(videoSettings[kVideoWidthKey], 1920);
  EXPECT_EQ(videoSettings[kVideoHeightKey], 1080);
  const Settings& compression = videoSettings[kVideoCompressionPropertiesKey];
  EXPECT_DOUBLE_EQ(compression[kVideoExpectedSourceFrameRateKey].get<double>(), 25.0);
  EXPECT_EQ(compression[kVideoMaxKeyFrameIntervalDurationKey], 1);
  EXPECT_GT(compression[kVideoAverageBitRateKey].get<std::int64_t>(), 1'000'000);
  EXPECT_EQ(audioSettings[kFormatIDKey], "aac");
  EXPECT_EQ(audioSettings[kSampleRateKey], 44100);
  EXPECT_EQ(audioSettings[kNumberOfChannelsKey], 2);
  EXPECT_EQ(audioSettings[kEncoderBitRateKey], 192000);
  // For the file type "public.mpeg" the test expects null settings rather than defaults.
  EXPECT_TRUE(videoOutput.recommendedVideoSettingsForAssetWriter("public.mpeg").is_null());
}

TEST(CaptureDeviceInputTest, ReportsADeviceThatCannotBeOpened) {
  // Only open matters here: it fails with "in use", and every other member is a stub.
  class Unavailable final : public CaptureDevice {
   public:
    std::string localizedName() const override { return "busy"; }
    std::string uniqueID() const override { return "busy"; }
    DeviceType deviceType() const override { return DeviceType::externalUnknown; }
    MediaType mediaType() const override { return MediaType::video; }
    std::vector<CaptureDeviceFormat> formats() const override { return {}; }
    AudioFormat audioFormat() const override { return {}; }
    std::optional<Error> lockForConfiguration() override { return std::nullopt; }
    void unlockForConfiguration() override {}
    MediaTime activeVideoMinFrameDuration() const override { return {}; }
    MediaTime activeVideoMaxFrameDuration() const override { return {}; }
    void setActiveVideoMinFrameDuration(MediaTime) override {}
    void setActiveVideoMaxFrameDuration(MediaTime) override {}
    std::optional<Error> open() override { return Error{"in use"}; }
    void startStreaming(const StreamConfiguration&, SampleSink) override {}
    void stopStreaming() override {}
  };
  Error error;
  // create returns null and copies the open error into the out-parameter.
  EXPECT_EQ(CaptureDeviceInput::create(std::make_shared<Unavailable>(), &error), nullptr);
  EXPECT_EQ(error.localizedDescription, "in use");
  // A null device also yields null.
  EXPECT_EQ(CaptureDeviceInput::create(nullptr, &error), nullptr);
  // A null out-parameter is accepted: create still returns null without writing an error.
  EXPECT_EQ(CaptureDeviceInput::create(std::make_shared<Unavailable>(), nullptr), nullptr);
}

// A delegate that keeps buffers or not, as the test says.
class ChoosyDelegate final : public SampleBufferDelegate {
 public:
  // keepsSampleBuffers reports keeps_ for every output, and captureOutput ignores what it is
  // given.
  explicit ChoosyDelegate(bool keeps) : keeps_(keeps) {}
  void captureOutput(CaptureOutput&, const SampleBufferRef&, CaptureConnection&) override {}
  bool keepsSampleBuffers(const CaptureOutput&) const override { return keeps_; }

 private:
  bool keeps_;
};

TEST_F(CaptureSessionTest, TellsTheDeviceWhetherAnyoneKeepsABufferAndCountsTheOnesLeftUnmade) {
  struct Case {
    const char* what;
    std::optional<bool> delegateKeeps;  // none: no delegate
    bool wanted;
    std::uint64_t countedNoDelegate;
  };
  // Setup
  const Case cases[] = {
      {"a delegate that keeps buffers", true, true, 0},
      {"a delegate that drops them unseen (idle)", false, false, 0},
      {"no delegate", std::nullopt, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session for each case, so no earlier case's pair is still attached when
    // buffersWanted is asked.
    CaptureSession own;
    Pair video = makePair("video", MediaType::video);
    ChoosyDelegate choosy(c.delegateKeeps.value_or(false));
    // With no delegate the queue is null too, so the output has neither.
    video.output->setSampleBufferDelegate(c.delegateKeeps ? &choosy : nullptr, c.delegateKeeps ? video.queue : nullptr);
    own.addInput(video.input);
    own.addOutput(video.output);
    own.startRunning();
    // The process-wide drop counter is shared across tests, so only its change over this case is
    // compared.
    const std::uint64_t noDelegateBefore = processDrops().counts().of(DropReason::noDelegate, MediaType::video);

    // Exercise: the device asks before it makes a buffer.
    const auto wanted = video.device->lastConfiguration().buffersWanted;
    ASSERT_TRUE(wanted);
    // Called once: with no delegate, this single refusal is the one noDelegate drop counted on
    // both the output and the process counter. A delegate that declines makes the answer false but
    // counts nothing.
    const bool answer = wanted();
    own.stopRunning();

    // Verification
    EXPECT_EQ(answer, c.wanted);
    EXPECT_EQ(video.output->droppedBufferCounts().noDelegate, c.countedNoDelegate);
    EXPECT_EQ(processDrops().counts().of(DropReason::noDelegate, MediaType::video) - noDelegateBefore,
              c.countedNoDelegate);
  }
}

}  // namespace
}  // namespace lensmoor::test
