// The command loop carrying lines out on a controller in this process: the
// record command's hand-over of metadata, the audio commands' changes of the
// session, the stopping state, and the end of input. Lines go in through the
// controller's standard input, replies come back on its standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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

// Two microphones: "Mic One" and "Mic Two"; the second can be made to refuse
// its input.
InProcessRecorder& recorder() {
  // One recorder is shared by every test in the process and built on first use. Device 0 is the
  // camera and devices 1 and 2 are "Mic One" and "Mic Two"; the tests refer to them by these
  // indexes.
  return InProcessRecorder::shared([] {
    InProcessRecorder::Setup setup;
    setup.devices = {std::make_shared<FakeCaptureDevice>("Desk Camera", platform::MediaType::video, 0us),
                     std::make_shared<FakeCaptureDevice>("Mic One", platform::MediaType::audio, 0us),
                     std::make_shared<FakeCaptureDevice>("Mic Two", platform::MediaType::audio, 0us)};
    setup.videoDeviceName = "Desk Camera";
    setup.writers = std::make_shared<FakeAssetWriterFactory>();
    return setup;
  });
}

class CommandLoopTest : public ::testing::Test {
 protected:
  // Drops replies left over from earlier tests, so reply() reads only the answer to its own line.
  // Each test begins by requiring an idle controller, because most tests start a recording.
  void SetUp() override {
    recorder().forgetLines();
    ASSERT_FALSE(controller().recordingFlags().recordingInProgress);
    // Every buffer is handed over by the test, which a busy machine may
    // slow down: only those buffers may begin a stop, never the time limit.
    controller().setStopWaitLimitForTesting(std::chrono::hours(1));
  }

  static Lensmoor& controller() { return recorder().controller(); }

  // A reply, or "(none)" when no line came in time.
  static std::string reply(const std::string& line) {
    recorder().send(line);
    return recorder().nextLine().value_or("(none)");
  }

  // One whole recording: start, a buffer from the camera and each current
  // audio output, stop. Returns its handler.
  std::shared_ptr<VideoDataHandler> record(const std::string& name) {
    const std::string path = (dir_ / name).string();
    // Each successful start creates exactly one new writer, which the count before and after
    // checks.
    const std::size_t writersBefore = recorder().writers().writers().size();
    recorder().send("-o " + path);
    EXPECT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));
    EXPECT_EQ(recorder().writers().writers().size(), writersBefore + 1);
    const Lensmoor::StateForTesting state = controller().stateForTesting();
    const std::shared_ptr<VideoDataHandler> handler = state.videoDataHandler;
    auto& camera = recorder().device(0);
    controller().captureOutputOnItsQueueForTesting(*state.videoCaptureOutput, camera.makeBuffer());
    if (state.audioCaptureOutput) {
      // The audio buffer always comes from device 1 and is handed to whichever audio output is
      // attached at that moment.
      controller().captureOutputOnItsQueueForTesting(*state.audioCaptureOutput, recorder().device(1).makeBuffer());
    }
    recorder().send("q");
    EXPECT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
    // This is the buffer delivered after the stop request; the stop-pending test shows that such a
    // buffer is what begins the stop.
    controller().captureOutputOnItsQueueForTesting(*state.videoCaptureOutput, camera.makeBuffer());
    std::dynamic_pointer_cast<FakeAssetWriter>(handler->stateForTesting().avAssetWriter)->complete();
    EXPECT_EQ(recorder().nextLine(), "Done writing " + path + kDoneSuffix);
    return handler;
  }

  // A camera buffer on the video output's queue, as the session delivers it.
  static void deliverVideo(const platform::SampleBufferRef& buffer) {
    controller().captureOutputOnItsQueueForTesting(*controller().stateForTesting().videoCaptureOutput, buffer);
  }

  static std::shared_ptr<platform::CaptureAudioDataOutput> audioOutput() {
    return controller().stateForTesting().audioCaptureOutput;
  }

  test::TemporaryFolder dir_{"lensmoor-loop"};
};

// Metadata lines are not answered when accepted. A later "title" replaces the earlier one, the
// empty value is kept, and the non-ASCII entry is refused and not stored. The refused record
// neither uses nor clears the entries.
TEST_F(CommandLoopTest, MetadataWaitsForTheNextSuccessfulRecordAndGoesWithIt) {
  recorder().send("-m title=Take 1");
  recorder().send("-m title=Take 2");
  recorder().send("-m empty=");
  EXPECT_EQ(reply("-m caf\u00e9=1"), "Invalid metadata '-m caf\u00e9=1': keys and values must be 7-bit ASCII");
  EXPECT_EQ(reply("-o " + (dir_ / "clip.MP4").string()),
            "Invalid output path '" + (dir_ / "clip.MP4").string() + "'. Enter '-o <output_path>' to start recording");
  // The refused path stays in the controller's state even though no recording started.
  EXPECT_EQ(controller().stateForTesting().outputFilePath, (dir_ / "clip.MP4").string());  // kept, though refused

  const auto first = record("first.mp4");
  const auto second = record("second.mp4");

  // Only the first successful recording carries the entries; afterwards the controller holds none,
  // so the second recording has none.
  EXPECT_EQ(first->stateForTesting().metadata, (MetadataMap{{"title", "Take 2"}, {"empty", ""}}));
  EXPECT_TRUE(second->stateForTesting().metadata.empty());
  EXPECT_TRUE(controller().metadataForTesting().empty());
}

// A removal with nothing attached still replies "Removed". An unknown name lists only the two
// microphones, not the camera.
TEST_F(CommandLoopTest, AudioAddAndRemovalDecideWhatTheNextRecordingsHold) {
  EXPECT_EQ(reply("-a NULL"), "Removed audio input device");
  EXPECT_EQ(reply("-a Mic Three"),
            "Could not find input device 'Mic Three'. Available devices are: [\"Mic One\", \"Mic Two\"]");
  EXPECT_EQ(audioOutput(), nullptr);
  EXPECT_EQ(record("silent.mp4")->stateForTesting().audioAssetWriterInput, nullptr);

  // The reply echoes the typed "Mic", while the device attached is "Mic One", as the next block
  // checks.
  EXPECT_EQ(reply("-a Mic"), "Added audio input device Mic");
  const auto output = audioOutput();
  ASSERT_NE(output, nullptr);
  {
    const Lensmoor::StateForTesting state = controller().stateForTesting();
    ASSERT_NE(state.audioCaptureDevice, nullptr);
    EXPECT_EQ(state.audioCaptureDevice->localizedName(), "Mic One");
    EXPECT_NE(state.audioCaptureInput, nullptr);
  }
  const auto withAudio = record("with audio.mp4");
  ASSERT_NE(withAudio->stateForTesting().audioAssetWriterInput, nullptr);
  auto& audioInput = dynamic_cast<FakeAssetWriterInput&>(*withAudio->stateForTesting().audioAssetWriterInput);
  // The writer input takes the audio output's recommended settings for MPEG-4.
  EXPECT_EQ(audioInput.settings(), output->recommendedAudioSettingsForAssetWriter(platform::kFileTypeMPEG4));
  // One sample, the audio buffer that record() delivered before "q".
  EXPECT_EQ(audioInput.appended().size(), 1U);

  EXPECT_EQ(reply("-a NULL"), "Removed audio input device");
  {
    const Lensmoor::StateForTesting state = controller().stateForTesting();
    EXPECT_EQ(state.audioCaptureDevice, nullptr);
    EXPECT_EQ(state.audioCaptureInput, nullptr);
    EXPECT_EQ(state.audioCaptureOutput, nullptr);
  }
  EXPECT_EQ(record("silent again.mp4")->stateForTesting().audioAssetWriterInput, nullptr);
}

// A name that is not found changes nothing. An add whose device fails to open clears the device
// but keeps the earlier input and output pair, which still records until a removal takes it off.
TEST_F(CommandLoopTest, AFailedOrUnmatchedAddLeavesTheAttachedPairAsItWasUntilARemoval) {
  EXPECT_EQ(reply("-a Mic One"), "Added audio input device Mic One");
  const auto output = audioOutput();
  const std::shared_ptr<platform::CaptureDeviceInput> input = controller().stateForTesting().audioCaptureInput;

  EXPECT_EQ(reply("-a Nothing"),
            "Could not find input device 'Nothing'. Available devices are: [\"Mic One\", \"Mic Two\"]");
  EXPECT_EQ(controller().stateForTesting().audioCaptureDevice->localizedName(), "Mic One");
  // The failure is reset right after, because the shared recorder keeps device 2 for the following
  // tests.
  recorder().device(2).failOpen.store(true);
  EXPECT_EQ(reply("-a Mic Two"), "could not add capture device as input to capture session");
  recorder().device(2).failOpen.store(false);

  {
    const Lensmoor::StateForTesting state = controller().stateForTesting();
    EXPECT_EQ(state.audioCaptureDevice, nullptr);  // cleared by the failed add
    EXPECT_EQ(state.audioCaptureInput, input);
    EXPECT_EQ(state.audioCaptureOutput, output);
  }
  // The attached pair still records.
  EXPECT_NE(record("still audio.mp4")->stateForTesting().audioAssetWriterInput, nullptr);

  // With no device set, the removal still takes the attached pair off.
  EXPECT_EQ(reply("-a NULL"), "Removed audio input device");
  {
    const Lensmoor::StateForTesting state = controller().stateForTesting();
    EXPECT_EQ(state.audioCaptureInput, nullptr);
    EXPECT_EQ(state.audioCaptureOutput, nullptr);
  }
  EXPECT_EQ(record("silent.mp4")->stateForTesting().audioAssetWriterInput, nullptr);
}

// After a second add, only the later output feeds the recording. The earlier output's buffer,
// delivered through captureOutput with a default connection, is dropped, which leaves one appended
// sample.
TEST_F(CommandLoopTest, ASecondAddReplacesTheRecordedPairAndDropsTheEarlierOutputsBuffers) {
  EXPECT_EQ(reply("-a Mic One"), "Added audio input device Mic One");
  const auto earlier = audioOutput();
  EXPECT_EQ(reply("-a Mic Two"), "Added audio input device Mic Two");
  const auto later = audioOutput();
  ASSERT_NE(earlier, later);
  recorder().send("-o " + (dir_ / "take.mp4").string());
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));
  const std::shared_ptr<VideoDataHandler> handler = controller().stateForTesting().videoDataHandler;
  platform::CaptureConnection connection;
  deliverVideo(recorder().device(0).makeBuffer());

  controller().captureOutput(*earlier, recorder().device(1).makeBuffer(), connection);
  controller().captureOutputOnItsQueueForTesting(*later, recorder().device(2).makeBuffer());

  auto& audioInput = dynamic_cast<FakeAssetWriterInput&>(*handler->stateForTesting().audioAssetWriterInput);
  EXPECT_EQ(audioInput.appended().size(), 1U);
  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  // Here an audio buffer, not a camera one, follows the stop request before the writer completes.
  controller().captureOutputOnItsQueueForTesting(*later, recorder().device(2).makeBuffer());
  std::dynamic_pointer_cast<FakeAssetWriter>(handler->stateForTesting().avAssetWriter)->complete();
  EXPECT_EQ(recorder().nextLine(), "Done writing " + (dir_ / "take.mp4").string() + kDoneSuffix);
  // Takes Mic Two off again, so later tests on the shared recorder start without audio.
  EXPECT_EQ(reply("-a NULL"), "Removed audio input device");
}

// Once "Q" has set the stop flag, every line gets the stop refusal. "k" does not set
// shouldTerminate, and "-o" does not replace the stored path.
TEST_F(CommandLoopTest, EveryLineIsRefusedWhileAStopIsPending) {
  recorder().send("-o " + (dir_ / "take.mp4").string());
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));
  EXPECT_EQ(reply("x"), "Invalid input 'x'. Enter 'q' to stop, or 'k' to terminate...");
  recorder().send("Q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));

  // Each literal is copied into a std::string so that it can be joined with the other parts of the
  // expected text.
  for (const std::string line : {"q", "k", "K", "", "-o /tmp/other.mp4", "-a NULL"}) {
    EXPECT_EQ(reply(line), "Invalid input '" + line + "' while stop is in progress");
  }
  EXPECT_FALSE(controller().recordingFlags().shouldTerminate);
  EXPECT_EQ(controller().stateForTesting().outputFilePath, (dir_ / "take.mp4").string());

  // Nothing was delivered, so the stop has not begun; the first buffer takes it.
  const std::shared_ptr<VideoDataHandler> handler = controller().stateForTesting().videoDataHandler;
  deliverVideo(recorder().device(0).makeBuffer());
  std::dynamic_pointer_cast<FakeAssetWriter>(handler->stateForTesting().avAssetWriter)->complete();
  EXPECT_EQ(recorder().nextLine(), "Done writing " + (dir_ / "take.mp4").string() + kDoneSuffix);
}

// Declared last: it ends the loop for the rest of the process.
TEST_F(CommandLoopTest, EndOfInputEndsTheLoopButNotTheRecording) {
  // Input is closed while a recording runs; the 50 ms pause gives the loop time to read the end of
  // input before the checks.
  recorder().send("-o " + (dir_ / "take.mp4").string());
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));

  recorder().closeInput();
  std::this_thread::sleep_for(50ms);

  EXPECT_TRUE(controller().recordingFlags().recordingInProgress);
  const std::shared_ptr<VideoDataHandler> handler = controller().stateForTesting().videoDataHandler;
  deliverVideo(recorder().device(0).makeBuffer());
  deliverVideo(recorder().device(0).makeBuffer());
  // The recording still accepts camera buffers after input has ended: two deliveries leave one
  // appended sample in the video writer input.
  EXPECT_EQ(dynamic_cast<FakeAssetWriterInput&>(*handler->stateForTesting().videoAssetWriterInput).appended().size(),
            1U);
  // No stop was requested, so no "Done writing" or other line arrives within 200 ms.
  EXPECT_EQ(recorder().nextLine(200ms), std::nullopt);
}

}  // namespace
}  // namespace lensmoor::test
