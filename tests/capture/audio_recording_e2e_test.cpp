// Recording with a microphone, named at launch or added and removed with
// "-a " lines, on the real recorder with virtual devices.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture/support/interactive_recorder.h"
#include "tests/capture/support/recording_checks.h"
#include "tests/capture/support/virtual_catalog.h"
#include "tests/support/file_text.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TemporaryFolder;

using namespace test::recorder_text;
// The camera's rate: 10 fps, the lowest at which sync and lengths show,
// with headroom on a busy machine.
constexpr int kFramesPerSecond = 10;
// How far the audio track's length may differ from the video's: the video
// track ends a whole frame after its last frame begins, the audio with its
// last buffer, and either medium's buffer may take the stop; plus 50 ms for
// the encoders' edges and the capture stamps' jitter.
constexpr double kTrackLengthTolerance = 1.0 / kFramesPerSecond + 0.050;

class AudioRecordingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      if (!test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
    }
    test::writeText(dir_ / "catalog.json", catalogJson(/*withMicrophone=*/true));
  }

  std::unique_ptr<InteractiveRecorder> launchIdle(std::vector<std::string> extraArguments = {}) {
    std::vector<std::string> arguments = {"--video-device", "Bench Camera", "--frame-rate",
                                          std::to_string(kFramesPerSecond)};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    auto recorder = std::make_unique<InteractiveRecorder>(arguments, dir_ / "catalog.json");
    EXPECT_EQ(recorder->nextLine(), kReady);
    return recorder;
  }

  // About two seconds to `path`, stopped with "q".
  static void record(InteractiveRecorder& recorder, const std::string& path) {
    recorder.send("-o " + path);
    EXPECT_EQ(recorder.nextLine(), kStarted);
    std::this_thread::sleep_for(2s);
    recorder.send("q");
    EXPECT_EQ(recorder.waitForLine([](const std::string& l) { return l != kProgress; }),
              "Done writing " + path + kDoneSuffix);
  }

  // Decodes cleanly, with an H.264 track and an AAC track of the same length.
  static void expectVideoAndAudio(const fs::path& file) {
    EXPECT_EQ(decodeComplaints(file), "") << file;
    const auto streams = test::streams(file);
    ASSERT_EQ(streams.size(), 2U) << file;
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_EQ(streams[1].codecType, "audio");
    EXPECT_EQ(streams[1].codecName, "aac");
    EXPECT_GT(streams[0].duration, 1.0);
    EXPECT_NEAR(streams[1].duration, streams[0].duration, kTrackLengthTolerance) << file;
  }

  TemporaryFolder dir_{"lensmoor-rec"};
};

TEST_F(AudioRecordingE2eTest, AMicrophoneNamedAtLaunchIsRecordedAlongsideTheVideo) {
  auto recorder = launchIdle({"--audio-device", "Bench Microphone"});
  const std::string path = (dir_ / "with sound.mp4").string();

  record(*recorder, path);

  expectVideoAndAudio(path);
}

TEST_F(AudioRecordingE2eTest, AMicrophoneAddedLaterIsRecordedUntilItIsRemoved) {
  auto recorder = launchIdle();
  const std::string silent = (dir_ / "silent.mp4").string();
  const std::string withSound = (dir_ / "with sound.mp4").string();
  const std::string silentAgain = (dir_ / "silent again.mp4").string();

  recorder->send("-a Nothing Like It");
  EXPECT_EQ(recorder->nextLine(),
            "Could not find input device 'Nothing Like It'. Available devices are: [\"Bench Microphone\"]");
  record(*recorder, silent);
  recorder->send("-a Bench");
  EXPECT_EQ(recorder->nextLine(), "Added audio input device Bench");
  record(*recorder, withSound);
  recorder->send("-a NULL");
  EXPECT_EQ(recorder->nextLine(), "Removed audio input device");
  record(*recorder, silentAgain);

  for (const std::string& path : {silent, silentAgain}) {
    EXPECT_EQ(decodeComplaints(path), "") << path;
    const auto streams = test::streams(path);
    ASSERT_EQ(streams.size(), 1U) << path;
    EXPECT_EQ(streams[0].codecType, "video");
  }
  expectVideoAndAudio(withSound);
  EXPECT_TRUE(recorder->running());
}

// A failed add leaves the earlier microphone attached; the removal after it
// takes that one off.
TEST_F(AudioRecordingE2eTest, ARemovalAfterAFailedAddLeavesTheNextTakeSilent) {
  test::writeText(dir_ / "two mics.json",
                  test::catalogText({{"Bench Camera"}}, {{"Good Mic"}, {"Broken Mic", /*failInput=*/true}}));
  InteractiveRecorder recorder({"--video-device", "Bench Camera", "--audio-device", "Good Mic"},
                               dir_ / "two mics.json");
  ASSERT_EQ(recorder.nextLine(), kReady);
  const std::string path = (dir_ / "after removal.mp4").string();

  recorder.send("-a Broken Mic");
  EXPECT_EQ(recorder.nextLine(), "could not add capture device as input to capture session");
  recorder.send("-a NULL");
  EXPECT_EQ(recorder.nextLine(), "Removed audio input device");
  record(recorder, path);

  EXPECT_EQ(decodeComplaints(path), "") << path;
  const auto streams = test::streams(path);
  ASSERT_EQ(streams.size(), 1U) << path;
  EXPECT_EQ(streams[0].codecType, "video");
}

}  // namespace
}  // namespace lensmoor::test
