// Recording as a user does it: the real recorder on a virtual camera, lines
// typed on its standard input, its replies read from standard error, and the
// files checked with ffmpeg and ffprobe.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture/support/interactive_recorder.h"
#include "tests/capture/support/recording_checks.h"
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
constexpr const char* kIdleText =
    "'. Enter '-o <output_path>' to start recording or '-m <metadata key>=<metadata value> to add metadata "
    "or '-a <audio source name> to add audio input";
// The rate the recorder locks the camera to: continuity shows as well at 5
// fps as at 30, and a frame is lost as late only when the video queue waits
// 200 ms for a core, which a busy machine (seen: load 25-38 on 8 cores)
// still gives it. The 30 and 60 fps figures are the take benchmark's.
constexpr double kFramesPerSecond = 5;
// Segments last about a second: the recorded length may differ from the
// time between start and stop by up to one.
constexpr double kSegmentSeconds = 1.0;

class RecordingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      if (!test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
    }
    ASSERT_FALSE(dir_.path().empty());
  }

  // The recorder on a one-camera catalog, idle (or recording when the
  // arguments name an output file).
  std::unique_ptr<InteractiveRecorder> launch(std::vector<std::string> extraArguments = {}, int stopAfterFrames = 0) {
    test::writeText(dir_ / "catalog.json", catalogJson(/*withMicrophone=*/false, stopAfterFrames));
    std::vector<std::string> arguments = {"--video-device", "Bench Camera", "--frame-rate",
                                          std::to_string(static_cast<int>(kFramesPerSecond))};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    auto recorder = std::make_unique<InteractiveRecorder>(arguments, dir_ / "catalog.json");
    EXPECT_TRUE(recorder->started());
    return recorder;
  }

  // How long a take lasted as the test saw it: from the "Started" line, and
  // from the request that started it ("-o", or the launch), to the stop. The
  // file's first frame lies between the two: the line comes once the writer
  // has made the file's first segment, which a loaded machine can hold back
  // by a second or more after that frame.
  struct TakeSpan {
    double sinceStarted = 0;
    double sinceRequest = 0;
  };

  // Records to `path` for about `seconds` and stops with "q". Every line in
  // between is a progress line, about one a second.
  TakeSpan record(InteractiveRecorder& recorder, const std::string& path, double seconds) {
    const auto requested = Clock::now();
    recorder.send("-o " + path);
    EXPECT_EQ(recorder.nextLine(), kStarted);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    recorder.send("q");
    const TakeSpan span = spanUntilNow(requested, started);
    const std::string done = "Done writing " + path + kDoneSuffix;
    int progressLines = 0;
    for (;;) {
      const std::optional<std::string> line = recorder.nextLine();
      if (!line || *line == done) {
        EXPECT_EQ(line, done);
        break;
      }
      EXPECT_EQ(*line, kProgress);
      ++progressLines;
    }
    // One per segment, the last one included.
    EXPECT_GE(progressLines, span.sinceStarted / kSegmentSeconds - 1.5) << path;
    EXPECT_LE(progressLines, span.sinceRequest / kSegmentSeconds + 1.5) << path;
    return span;
  }

  static TakeSpan spanUntilNow(Clock::time_point requested, Clock::time_point started) {
    const auto now = Clock::now();
    return {std::chrono::duration<double>(now - started).count(),
            std::chrono::duration<double>(now - requested).count()};
  }

  // A file that decodes cleanly and holds every frame between its first and
  // its last, as long as the recording lasted.
  static void expectCompleteRecording(const fs::path& file, const TakeSpan& span) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(decodeComplaints(file), "") << file;
    const double duration = formatDuration(file);
    EXPECT_GE(duration, span.sinceStarted - kSegmentSeconds) << file;
    EXPECT_LE(duration, span.sinceRequest + kSegmentSeconds) << file;
    const auto codes = sequenceCodes(file);
    EXPECT_GE(static_cast<double>(codes.size()), (span.sinceStarted - kSegmentSeconds) * kFramesPerSecond) << file;
    EXPECT_EQ(sequenceBreaks(codes), std::vector<std::string>{}) << file;
  }

  // A file that decodes cleanly and holds every frame of a camera that
  // stopped after frame `lastCode`, from the recording's first frame on.
  static void expectFramesUpTo(const fs::path& file, std::uint16_t lastCode) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(decodeComplaints(file), "") << file;
    const auto codes = sequenceCodes(file);
    ASSERT_FALSE(codes.empty()) << file;
    EXPECT_EQ(sequenceBreaks(codes), std::vector<std::string>{}) << file;
    EXPECT_EQ(codes.back(), lastCode) << file;
  }
  static bool isNoProgressLine(const std::string& line) { return line != kProgress; }

  TemporaryFolder dir_{"lensmoor-rec"};
};

TEST_F(RecordingE2eTest, ARecordingWithMetadataPlaysWholeAndCarriesItsMetadata) {
  auto recorder = launch();
  ASSERT_EQ(recorder->nextLine(), kReady);
  const std::string path = (dir_ / "take.mp4").string();

  recorder->send("-m title=Take 1");
  const TakeSpan recorded = record(*recorder, path, 2.5);

  expectCompleteRecording(path, recorded);
  EXPECT_EQ(formatTags(path)["title"], "Take 1");
  const auto streams = test::streams(path);
  ASSERT_EQ(streams.size(), 1U);
  EXPECT_EQ(streams[0].codecName, "h264");
  EXPECT_TRUE(recorder->running());
}

TEST_F(RecordingE2eTest, ASecondRecordingGoesToItsOwnFileAndLeavesTheFirstAlone) {
  auto recorder = launch();
  ASSERT_EQ(recorder->nextLine(), kReady);
  const std::string first = (dir_ / "first.mp4").string();
  const std::string second = (dir_ / "take two #2.mp4").string();

  const TakeSpan firstSeconds = record(*recorder, first, 1.5);
  const std::string firstBytes = test::readText(first);
  const TakeSpan secondSeconds = record(*recorder, second, 1.5);

  EXPECT_EQ(test::readText(first), firstBytes);
  expectCompleteRecording(first, firstSeconds);
  expectCompleteRecording(second, secondSeconds);
  EXPECT_TRUE(formatTags(second).count("title") == 0);
}

TEST_F(RecordingE2eTest, KWhileRecordingFinishesTheFileAndEndsWithStatus0) {
  const std::string path = (dir_ / "launch take.mp4").string();
  const auto requested = Clock::now();
  auto recorder = launch({"--output-file", path});
  ASSERT_EQ(recorder->nextLine(), kStarted);
  const auto started = Clock::now();
  ASSERT_EQ(recorder->nextLine(), kProgress);

  recorder->send("k");
  const TakeSpan recorded = spanUntilNow(requested, started);

  const auto done = recorder->waitForLine([](const std::string& line) { return line != kProgress; });
  EXPECT_EQ(done, "Done writing " + path);
  EXPECT_EQ(recorder->waitForExit(), 0);
  EXPECT_EQ(recorder->lines().back(), "Done writing " + path);
  EXPECT_EQ(recorder->stdoutText(), "");
  expectCompleteRecording(path, recorded);
}

TEST_F(RecordingE2eTest, KWhileIdleEndsAtOnceWithStatus0AndNoWord) {
  auto recorder = launch();
  ASSERT_EQ(recorder->nextLine(), kReady);

  recorder->send("K");

  EXPECT_EQ(recorder->waitForExit(), 0);
  EXPECT_EQ(recorder->lines(), std::vector<std::string>{kReady});
  EXPECT_EQ(recorder->allStderr(), std::string(kReady) + "\n");
  EXPECT_EQ(recorder->stdoutText(), "");
}

TEST_F(RecordingE2eTest, LinesThatAreNoCommandGetTheReplyOfTheState) {
  auto recorder = launch();
  ASSERT_EQ(recorder->nextLine(), kReady);
  const std::string path = (dir_ / "take.mp4").string();

  recorder->send("");
  EXPECT_EQ(recorder->nextLine(), std::string("Invalid input '") + kIdleText);
  recorder->send("-O x");
  EXPECT_EQ(recorder->nextLine(), std::string("Invalid input '-O x") + kIdleText);
  recorder->send("-o " + (dir_ / "take.MP4").string());
  EXPECT_EQ(recorder->nextLine(),
            "Invalid output path '" + (dir_ / "take.MP4").string() + "'. Enter '-o <output_path>' to start recording");
  recorder->send("-o " + path);
  EXPECT_EQ(recorder->nextLine(), kStarted);
  recorder->send(" q");
  EXPECT_EQ(recorder->waitForLine([](const std::string& l) { return l != kProgress; }),
            "Invalid input ' q'. Enter 'q' to stop, or 'k' to terminate...");
  // "k" right behind the stop request finds the stop still in progress.
  recorder->send("Q\nk");

  EXPECT_EQ(recorder->waitForLine([](const std::string& l) { return l != kProgress; }),
            "Invalid input 'k' while stop is in progress");
  EXPECT_EQ(recorder->waitForLine([](const std::string& l) { return l != kProgress; }),
            "Done writing " + path + kDoneSuffix);
  EXPECT_TRUE(recorder->running());
  EXPECT_EQ(decodeComplaints(path), "");
}

// A camera that stops delivering: with no buffer to follow the request, the
// stop begins after a moment all the same, and the frames appended since the
// last whole segment reach the file too.
TEST_F(RecordingE2eTest, WhenNoBufferFollowsTheStopRequestTheStopStillBeginsAndKeepsEveryFrame) {
  const std::string path = (dir_ / "take.mp4").string();
  // Two seconds of frames from the camera's start.
  constexpr int kFrames = static_cast<int>(2 * kFramesPerSecond);
  auto recorder = launch({"--output-file", path}, kFrames);
  ASSERT_EQ(recorder->nextLine(), kStarted);
  // The line comes with the camera's first frame or later, so its last frame
  // is out well before this: the stop request finds no buffer to follow it.
  const auto started = Clock::now();
  std::this_thread::sleep_until(started + 3s);

  recorder->send("q");

  EXPECT_EQ(recorder->waitForLine(isNoProgressLine), "Done writing " + path + kDoneSuffix);
  expectFramesUpTo(path, kFrames - 1);
  recorder->send("k");
  EXPECT_EQ(recorder->waitForExit(), 0);
}

TEST_F(RecordingE2eTest, KWithNoBufferToFollowFinishesTheFileAndEndsWithStatus0) {
  const std::string path = (dir_ / "take.mp4").string();
  // One second of frames from the camera's start.
  constexpr int kFrames = static_cast<int>(kFramesPerSecond);
  auto recorder = launch({"--output-file", path}, kFrames);
  ASSERT_EQ(recorder->nextLine(), kStarted);
  // As above: timed from the line, which comes with the first frame or later.
  const auto started = Clock::now();
  std::this_thread::sleep_until(started + 2s);

  recorder->send("k");

  EXPECT_EQ(recorder->waitForLine(isNoProgressLine), "Done writing " + path);
  EXPECT_EQ(recorder->waitForExit(), 0);
  EXPECT_EQ(recorder->lines().back(), "Done writing " + path);
  expectFramesUpTo(path, kFrames - 1);
}

}  // namespace
}  // namespace lensmoor::test
