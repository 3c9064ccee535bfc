// The recorder on the machine's own devices: no virtual catalog, the
// tests' ALSA configuration (its tone plugin as the microphone) and, where a
// camera is needed, the fake camera preloaded behind /dev/video999.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/capture/support/system_recorder.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCamera = "Lensmoor Test Camera";
constexpr const char* kMicrophone = "Lensmoor Test Tone";
// The camera's slowest rate: the tone tests are about the sound, and the
// fewer pictures leave the machine's cores to the sound on a busy machine.
constexpr const char* kToneTakeFrameRate = "15";
using namespace lensmoor::test::recorder_text;
constexpr int kDecodeRate = 48000;

// Standard output of a shell command.
std::string commandOutput(const std::string& command) { return lensmoor::test::runCommand(command).output; }

bool machineHasVideoNodes() {
  for (const auto& entry : fs::directory_iterator("/dev")) {
    if (entry.path().filename().string().rfind("video", 0) == 0) return true;
  }
  return false;
}

struct Outcome {
  int status = -1;
  std::string standardOutput;
  std::string standardError;
};

Outcome runToEnd(const std::vector<std::string>& arguments, bool withFakeCamera) {
  SystemRecorder recorder(arguments, withFakeCamera);
  Outcome outcome;
  outcome.status = recorder.finish(&outcome.standardOutput, &outcome.standardError);
  return outcome;
}

class SystemDevicesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(recorderPath())) GTEST_SKIP() << "the recorder is not built yet";
  }
};

TEST_F(SystemDevicesE2eTest, WithoutDevicesTheListingIsEmptyAndNoCameraIsFound) {
  if (machineHasVideoNodes()) GTEST_SKIP() << "this machine has video devices";
  // Exercise
  const Outcome listing = runToEnd({"--list"}, false);
  const Outcome search = runToEnd({"-v", "x"}, false);
  // Verification
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.standardOutput, "{}\n");
  EXPECT_EQ(listing.standardError, "");
  EXPECT_EQ(search.status, 1);
  EXPECT_EQ(search.standardError, "Could not find input device 'x'. Available devices are: []\n");
}

TEST_F(SystemDevicesE2eTest, ListsAV4l2CameraWithItsRatesAndNoMicrophone) {
  // Exercise
  const Outcome listing = runToEnd({"--list"}, true);
  // Verification
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.standardError, "");
  const nlohmann::json expected = {
      {kCamera, {{"640x480", {{"min", 15.0}, {"max", 30.0}}}, {"1280x720", {{"min", 15.0}, {"max", 30.0}}}}}};
  EXPECT_EQ(nlohmann::json::parse(listing.standardOutput, nullptr, false), expected) << listing.standardOutput;
}

// The first audio track of `file`, decoded to mono at 48 kHz.
std::vector<std::int16_t> decodedAudio(const fs::path& file) {
  const std::string bytes =
      commandOutput("ffmpeg -v error -i " + shellQuoted(file.string()) + " -map 0:a:0 -ac 1 -ar " +
                    std::to_string(kDecodeRate) + " -f s16le -acodec pcm_s16le -");
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

double streamDuration(const fs::path& file, const std::string& stream) {
  const std::string text = commandOutput("ffprobe -v error -select_streams " + stream +
                                         " -show_entries stream=duration -of csv=p=0 " + shellQuoted(file.string()));
  return std::atof(text.c_str());
}

std::string codecs(const fs::path& file) {
  std::string text =
      commandOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + shellQuoted(file.string()));
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The AAC track holds the 1 kHz tone at half of full scale from its start
// to its end (a tenth of a second spared at each end for the encoder's
// edges), and lasts as long as the video.
void expectToneThroughout(const fs::path& file) {
  EXPECT_EQ(codecs(file), "h264 aac ");
  const double video = streamDuration(file, "v:0");
  const double audio = streamDuration(file, "a:0");
  EXPECT_GT(video, 1.5);
  EXPECT_NEAR(audio, video, 0.15);
  const std::vector<std::int16_t> samples = decodedAudio(file);
  constexpr std::size_t kWindow = kDecodeRate / 20;  // 50 ms
  constexpr std::size_t kEdge = kDecodeRate / 10;
  ASSERT_GT(samples.size(), 2 * kEdge + kWindow);
  const double expectedRms = 16384.0 / std::sqrt(2.0);
  for (std::size_t start = kEdge; start + kWindow <= samples.size() - kEdge; start += kWindow) {
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = start; i < start + kWindow; ++i) {
      energy += static_cast<double>(samples[i]) * samples[i];
      if (i > start && samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    const double rms = std::sqrt(energy / kWindow);
    const double seconds = static_cast<double>(start) / kDecodeRate;
    EXPECT_NEAR(rms, expectedRms, expectedRms * 0.15) << "at " << seconds << " s";
    EXPECT_NEAR(crossings, 50, 2) << "1 kHz at " << seconds << " s";
  }
}

class ToneRecordingE2eTest : public SystemDevicesE2eTest {
 protected:
  void SetUp() override {
    SystemDevicesE2eTest::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
    }
  }

  // About two seconds into `path`, then stop, then quit.
  static void recordAndQuit(SystemRecorder& recorder, const fs::path& path) {
    EXPECT_EQ(recorder.nextMessage(), kStarted);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    recorder.send("q");
    EXPECT_EQ(recorder.nextMessage(),
              "Done writing " + path.string() + ". Enter '-o <output_path>' to start recording");
    recorder.send("k");
    std::string rest;
    EXPECT_EQ(recorder.finish(nullptr, &rest), 0) << rest;
  }

  lensmoor::test::TemporaryFolder dir_{"lensmoor-system"};
};

TEST_F(ToneRecordingE2eTest, AMicrophoneNamedAtLaunchRecordsTheToneForTheWholeTake) {
  // Setup
  const fs::path path = dir_ / "launch.mp4";
  // Exercise
  SystemRecorder recorder({"-v", kCamera, "-f", kToneTakeFrameRate, "-a", kMicrophone, "-o", path.string()}, true);
  recordAndQuit(recorder, path);
  // Verification
  expectToneThroughout(path);
}

TEST_F(ToneRecordingE2eTest, AMicrophoneAddedWhileIdleRecordsTheToneForTheWholeTake) {
  // Setup
  const fs::path path = dir_ / "added.mp4";
  SystemRecorder recorder({"-v", kCamera, "-f", kToneTakeFrameRate}, true);
  ASSERT_EQ(recorder.nextMessage(), kReady);
  // Exercise
  recorder.send(std::string("-a ") + kMicrophone);
  EXPECT_EQ(recorder.nextMessage(), std::string("Added audio input device ") + kMicrophone);
  recorder.send("-o " + path.string());
  recordAndQuit(recorder, path);
  // Verification
  expectToneThroughout(path);
}

}  // namespace
}  // namespace lensmoor::test
