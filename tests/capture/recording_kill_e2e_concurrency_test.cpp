// A recorder killed in the middle of a recording: every segment that reached
// the file whole still plays, and at most about the last second is lost.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/iso_bmff/box_reader.h"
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
// What a kill may cost: the segment under way (about a second) plus the time
// its predecessor took to reach the file.
constexpr double kLossAllowanceSeconds = 1.5;

// The length of the file's leading run of whole top-level boxes that ends
// with a complete media segment (moof, then its mdat), or with the movie box
// when no segment is complete.
std::size_t completeSegmentsLength(const std::string& bytes) {
  std::size_t position = 0;
  std::size_t complete = 0;
  std::string previousType;
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  while (const auto box = platform::iso_bmff::boxAt(file, position, file.size())) {
    const std::string type(box->type);
    position = box->end();
    if (type == "moov" || (type == "mdat" && previousType == "moof")) complete = position;
    previousType = type;
  }
  return complete;
}

TEST(RecordingKillTest, TheCompleteSegmentsOfAKilledRecordingAllPlay) {
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    if (!test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
  }
  TemporaryFolder dir{"lensmoor-rec"};
  test::writeText(dir / "catalog.json", catalogJson(/*withMicrophone=*/true));
  const fs::path path = dir / "take.mp4";
  // 5 fps keeps real time on a busy machine; continuity shows all the same.
  InteractiveRecorder recorder(
      {"--video-device", "Bench Camera", "--audio-device", "Bench Microphone", "--frame-rate", "5"},
      dir / "catalog.json");
  ASSERT_TRUE(recorder.started()) << recorderPath();
  ASSERT_EQ(recorder.nextLine(), kReady) << recorder.pendingStderr(100ms);
  recorder.send("-o " + path.string());
  ASSERT_EQ(recorder.nextLine(), kStarted);
  const auto started = Clock::now();
  ASSERT_EQ(recorder.nextLine(), kProgress);
  ASSERT_EQ(recorder.nextLine(), kProgress);
  std::this_thread::sleep_for(500ms);  // in the middle of a segment

  recorder.signal(SIGKILL);
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_EQ(recorder.waitForExit(), std::nullopt);
  ASSERT_TRUE(recorder.killedBy(SIGKILL));

  const std::string bytes = test::readText(path);
  const std::size_t complete = completeSegmentsLength(bytes);
  ASSERT_GT(complete, 0U) << "no initialization segment in " << bytes.size() << " bytes";
  const fs::path whole = dir / "whole segments.mp4";
  test::writeText(whole, bytes.substr(0, complete));
  EXPECT_EQ(decodeComplaints(whole), "");
  EXPECT_GE(formatDuration(whole), recorded - kLossAllowanceSeconds);
  EXPECT_EQ(sequenceBreaks(sequenceCodes(whole)), std::vector<std::string>{});
}

}  // namespace
}  // namespace lensmoor::test
