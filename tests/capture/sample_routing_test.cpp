// Which delivered buffers reach the recording, and how exactly one of them
// begins the stop. The controller runs in this process on devices that
// deliver nothing by themselves: the test hands each buffer to the delegate
// method as a capture queue would, and finishes the fake writer by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "tests/capture/support/in_process_recorder.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::recorder_text::kDoneSuffix;

InProcessRecorder& recorder() {
  return InProcessRecorder::shared([] {
    InProcessRecorder::Setup setup;
    setup.devices = {std::make_shared<FakeCaptureDevice>("Test Camera", platform::MediaType::video, 0us),
                     std::make_shared<FakeCaptureDevice>("Test Microphone", platform::MediaType::audio, 0us)};
    setup.videoDeviceName = "Test";
    setup.audioDeviceName = "Test Microphone";
    setup.writers = std::make_shared<FakeAssetWriterFactory>();
    return setup;
  });
}

class SampleRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(controller().recordingFlags().recordingInProgress);
    ASSERT_FALSE(controller().recordingFlags().recordingShouldStop);
    recorder().forgetLines();
    // Every buffer is handed over by the test, which a busy machine may
    // slow down: only those buffers may begin a stop, never the time limit.
    controller().setStopWaitLimitForTesting(std::chrono::hours(1));
  }

  static Lensmoor& controller() { return recorder().controller(); }
  static FakeCaptureDevice& camera() { return recorder().device(0); }
  static FakeCaptureDevice& microphone() { return recorder().device(1); }

  // Starts a recording through the command loop; returns its writer.
  std::shared_ptr<FakeAssetWriter> startRecording(const std::string& name) {
    path_ = (dir_ / name).string();
    recorder().send("-o " + path_);
    EXPECT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));
    handler_ = controller().stateForTesting().videoDataHandler;
    return std::dynamic_pointer_cast<FakeAssetWriter>(handler_->stateForTesting().avAssetWriter);
  }
  // Finishes the stopped recording as the writer would.
  void finishRecording(FakeAssetWriter& writer) {
    writer.complete();
    EXPECT_EQ(recorder().waitForLine("Done writing " + path_ + kDoneSuffix), "Done writing " + path_ + kDoneSuffix);
    EXPECT_FALSE(controller().recordingFlags().recordingShouldStop);
  }

  void deliverVideo(const platform::SampleBufferRef& buffer) {
    controller().captureOutputOnItsQueueForTesting(*controller().stateForTesting().videoCaptureOutput, buffer);
  }
  void deliverAudio(const platform::SampleBufferRef& buffer) {
    controller().captureOutputOnItsQueueForTesting(*controller().stateForTesting().audioCaptureOutput, buffer);
  }
  FakeAssetWriterInput& videoInput() {
    return dynamic_cast<FakeAssetWriterInput&>(*handler_->stateForTesting().videoAssetWriterInput);
  }
  FakeAssetWriterInput& audioInput() {
    return dynamic_cast<FakeAssetWriterInput&>(*handler_->stateForTesting().audioAssetWriterInput);
  }

  test::TemporaryFolder dir_{"lensmoor-routing"};
  std::string path_;
  std::shared_ptr<VideoDataHandler> handler_;
  platform::CaptureConnection connection_;
};

TEST_F(SampleRoutingTest, ReadyBuffersOfTheCurrentOutputsReachTheRecordingWithTheirMedium) {
  const auto writer = startRecording("take.mp4");
  auto other = std::make_shared<platform::CaptureVideoDataOutput>();

  deliverVideo(camera().makeBuffer());  // starts the writer
  deliverVideo(camera().makeBuffer());
  deliverAudio(microphone().makeBuffer());
  deliverVideo(camera().makeBuffer(/*ready=*/false));
  deliverAudio(microphone().makeBuffer(/*ready=*/false));
  controller().captureOutput(*other, camera().makeBuffer(), connection_);

  EXPECT_EQ(writer->startWritingCalls.load(), 1);
  EXPECT_EQ(videoInput().appended().size(), 1U);
  EXPECT_EQ(audioInput().appended().size(), 1U);

  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  deliverVideo(camera().makeBuffer());
  finishRecording(*writer);
}

// After "q" only a ready buffer from a current output begins the stop; it is
// appended first, then the writer is told to finish, once; later buffers of
// either output are dropped.
struct StopCase {
  std::string name;
  bool audioBeginsTheStop;
};

// Test names in ctest listings, not a byte dump.
void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

class StopTest : public SampleRoutingTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, TheNextReadyBufferIsAppendedAndThenTheWriterFinishesOnce) {
  const bool audio = GetParam().audioBeginsTheStop;
  const auto writer = startRecording("take.mp4");
  deliverVideo(camera().makeBuffer());  // starts the writer
  deliverVideo(camera().makeBuffer());
  auto other = std::make_shared<platform::CaptureAudioDataOutput>();

  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  deliverVideo(camera().makeBuffer(/*ready=*/false));
  deliverAudio(microphone().makeBuffer(/*ready=*/false));
  controller().captureOutput(*other, microphone().makeBuffer(), connection_);
  ASSERT_TRUE(controller().recordingFlags().recordingInProgress) << "a dropped buffer began the stop";
  ASSERT_EQ(writer->finishCalls.load(), 0);

  if (audio) {
    deliverAudio(microphone().makeBuffer());
  } else {
    deliverVideo(camera().makeBuffer());
  }

  EXPECT_FALSE(controller().recordingFlags().recordingInProgress);
  EXPECT_TRUE(handler_->stateForTesting().finishedWriting);
  EXPECT_EQ(writer->finishCalls.load(), 1);
  EXPECT_EQ(audioInput().appended().size(), audio ? 1U : 0U);
  EXPECT_EQ(videoInput().appended().size(), audio ? 1U : 2U);
  EXPECT_EQ(writer->appendsAfterFinish.load(), 0);

  deliverVideo(camera().makeBuffer());
  deliverAudio(microphone().makeBuffer());
  EXPECT_EQ(writer->finishCalls.load(), 1);
  EXPECT_EQ(videoInput().appended().size() + audioInput().appended().size(), 2U);

  // Still stopping until the writer's completion has closed the file.
  recorder().send("q");
  EXPECT_EQ(recorder().nextLine(), "Invalid input 'q' while stop is in progress");
  EXPECT_TRUE(handler_->stateForTesting().fileIsOpen);
  finishRecording(*writer);
  EXPECT_FALSE(handler_->stateForTesting().fileIsOpen);
}

INSTANTIATE_TEST_SUITE_P(Media, StopTest, ::testing::Values(StopCase{"ByVideo", false}, StopCase{"ByAudio", true}),
                         [](const ::testing::TestParamInfo<StopCase>& row) { return row.param.name; });

TEST_F(SampleRoutingTest, AStopBeforeAnyBufferStartsTheWriterAndFinishesAtOnce) {
  const auto writer = startRecording("take.mp4");
  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));

  deliverVideo(camera().makeBuffer());

  EXPECT_EQ(writer->startWritingCalls.load(), 1);
  EXPECT_EQ(writer->finishCalls.load(), 1);
  EXPECT_TRUE(videoInput().appended().empty());
  finishRecording(*writer);
}

TEST_F(SampleRoutingTest, WhileIdleTheLastRecordingReceivesNothingMore) {
  const auto writer = startRecording("take.mp4");
  deliverVideo(camera().makeBuffer());
  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  deliverVideo(camera().makeBuffer());
  finishRecording(*writer);
  const std::size_t appends = static_cast<std::size_t>(writer->appends.load());

  deliverVideo(camera().makeBuffer());
  deliverAudio(microphone().makeBuffer());

  EXPECT_EQ(static_cast<std::size_t>(writer->appends.load()), appends);
  EXPECT_EQ(writer->finishCalls.load(), 1);
  EXPECT_EQ(writer->startWritingCalls.load(), 1);
}

}  // namespace
}  // namespace lensmoor::test
