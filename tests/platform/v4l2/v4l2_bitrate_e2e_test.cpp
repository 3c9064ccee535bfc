// The recorder on a V4L2 camera (the fake one, preloaded) whose fastest
// rate is 60 frames a second: the file carries the bit rate asked for and a
// key frame each second at the rate asked for, not at the camera's default.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/built_program.h"
#include "tests/support/child_environment.h"
#include "tests/support/interactive_process.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace lensmoor::test::recorder_text;

constexpr const char* kCamera = "Lensmoor Test Camera";
// Long enough for three whole seconds after x264's rate control has settled
// in the first one; short enough for a busy machine.
constexpr auto kTake = std::chrono::milliseconds(5000);
// Pictures of noise in turn, so that the encoder has to spend the budget.
constexpr const char* kNoisyPictures = "8";

struct VideoPacket {
  double time = 0;
  long bytes = 0;
  bool key = false;
};

// Every video packet of the file, in presentation order, from ffprobe.
std::vector<VideoPacket> videoPackets(const fs::path& file) {
  const std::string text = lensmoor::test::runCommand(
                               "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size,flags "
                               "-of csv=p=0 " +
                               lensmoor::test::shellQuoted(file.string()))
                               .output;
  std::multimap<double, VideoPacket> byTime;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string time, size, flags;
    if (!std::getline(fields, time, ',') || !std::getline(fields, size, ',') || !std::getline(fields, flags, ',')) {
      continue;
    }
    VideoPacket packet{std::strtod(time.c_str(), nullptr), std::strtol(size.c_str(), nullptr, 10),
                       flags.find('K') != std::string::npos};
    byTime.emplace(packet.time, packet);
  }
  std::vector<VideoPacket> packets;
  for (const auto& [time, packet] : byTime) packets.push_back(packet);
  return packets;
}

// Records one take at `frameRate` and `bitrate` from a camera offering
// 60 and 30 frames a second.
fs::path record(const lensmoor::test::TemporaryFolder& folder, const std::string& frameRate,
                const std::string& bitrate) {
  const fs::path path = folder / ("take-" + frameRate + ".mp4");
  std::vector<std::string> environment =
      lensmoor::test::inheritedEnvironment({"VIRTUAL_CAPTURE_DEVICES", "LD_PRELOAD", "ASAN_OPTIONS"});
  environment.push_back(std::string("LD_PRELOAD=") + LENSMOOR_FAKE_CAMERA_PRELOAD);
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  environment.push_back("LENSMOOR_FAKE_CAMERA_RATES=60,30");
  environment.push_back(std::string("LENSMOOR_FAKE_CAMERA_NOISE=") + kNoisyPictures);
  lensmoor::test::InteractiveProcess recorder(
      {lensmoor::test::builtProgram("lensmoor"), "-v", kCamera, "-f", frameRate, "-b", bitrate, "-o", path.string()},
      environment);
  EXPECT_TRUE(recorder.waitForLine(kStarted).has_value());
  std::this_thread::sleep_for(kTake);
  recorder.send("q");
  EXPECT_TRUE(recorder.waitForLine("Done writing " + path.string() + kDoneSuffix).has_value());
  recorder.send("k");
  EXPECT_EQ(recorder.finish(), 0);
  return path;
}

class V4l2BitrateE2eTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!lensmoor::test::haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  }
};

TEST_P(V4l2BitrateE2eTest, TheFileCarriesTheAskedBitrateAndAKeyFrameEachSecond) {
  // Setup
  const std::string frameRate = GetParam();
  lensmoor::test::TemporaryFolder folder("lensmoor-bitrate");
  // Exercise
  const fs::path file = record(folder, frameRate, "2M");
  const std::vector<VideoPacket> packets = videoPackets(file);
  // Verification: the bits of the whole seconds after the first (x264
  // settles its rate control in it), per second of the frames they hold (a
  // frame that a busy machine loses takes its share of the budget with it),
  // and the key frames' spacing.
  ASSERT_FALSE(packets.empty());
  const int wholeSeconds = static_cast<int>(std::floor(packets.back().time));
  ASSERT_GE(wholeSeconds, 3) << "the take is too short to judge";
  long bytes = 0;
  int frames = 0;
  for (const VideoPacket& packet : packets) {
    if (packet.time < 1.0 || packet.time >= wholeSeconds) continue;
    bytes += packet.bytes;
    ++frames;
  }
  ASSERT_GT(frames, 0);
  const double bitsPerSecond = static_cast<double>(bytes) * 8 / (frames / std::stod(frameRate));
  EXPECT_NEAR(bitsPerSecond, 2097152.0, 2097152.0 * 0.10) << "at " << frameRate << " fps";
  std::vector<double> keyTimes;
  for (const VideoPacket& packet : packets) {
    if (packet.key) keyTimes.push_back(packet.time);
  }
  // One key frame a second, on the first frame at or after each whole
  // second (a frame lost to a busy machine may push it a little later).
  ASSERT_EQ(keyTimes.size(), static_cast<std::size_t>(std::floor(packets.back().time)) + 1);
  for (std::size_t i = 0; i < keyTimes.size(); ++i) {
    EXPECT_GE(keyTimes[i], static_cast<double>(i) - 0.001) << "key frame " << i;
    EXPECT_LT(keyTimes[i], static_cast<double>(i) + 0.25) << "key frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(AskedRates, V4l2BitrateE2eTest, ::testing::Values("30", "60"));

}  // namespace
}  // namespace lensmoor::test
