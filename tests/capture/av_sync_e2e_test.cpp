// Sound and picture stay as captured, to the sample: the real recorder on
// a virtual camera whose frames lie on the clock's grid and a virtual
// microphone that beeps at each whole second, read back with FFmpeg and
// played in a browser.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture/support/interactive_recorder.h"
#include "tests/capture/support/recording_checks.h"
#include "tests/capture/support/virtual_catalog.h"
#include "tests/support/file_text.h"
#include "tests/support/headless_browser.h"
#include "tests/support/local_web_server.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/sync_reader.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::recorder_text;

// The acceptance bound: well under what anyone can see or hear, and 20 times
// finer than the AAC encoder's priming that would go unnoticed without it.
constexpr double kSyncTolerance = 0.001;
// Long enough for three whole seconds in every take, short enough to stay
// light on a shared machine; the camera runs at the lowest rate that still
// has a frame on every whole second.
constexpr auto kTakeLength = 3500ms;
constexpr const char* kFrameRate = "10";

class AvSyncE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg)";
  }

  // A take from the bench camera and `microphone`, named at launch or added
  // by "-a " while idle. Empty after a failure, which the test reports.
  std::string recordTake(const test::CatalogMicrophone& microphone, bool addedLater) {
    test::writeText(dir_ / "catalog.json", test::catalogText({{"Bench Camera"}}, {microphone}));
    std::vector<std::string> arguments = {"--video-device", "Bench Camera", "--frame-rate", kFrameRate};
    if (!addedLater) arguments.insert(arguments.end(), {"--audio-device", microphone.name});
    InteractiveRecorder recorder(arguments, dir_ / "catalog.json");
    EXPECT_EQ(recorder.nextLine(), kReady);
    if (addedLater) {
      recorder.send("-a " + microphone.name);
      EXPECT_EQ(recorder.nextLine(), "Added audio input device " + microphone.name);
    }
    const std::string path = (dir_ / "take.mp4").string();
    recorder.send("-o " + path);
    if (recorder.nextLine() != kStarted) {
      ADD_FAILURE() << "no start: " << recorder.allStderr();
      return "";
    }
    std::this_thread::sleep_for(kTakeLength);
    recorder.send("q");
    // Anything but progress before the end (a writer failure) fails here.
    const auto end = recorder.waitForLine([](const std::string& l) { return l != kProgress; });
    if (end != "Done writing " + path + kDoneSuffix) {
      ADD_FAILURE() << "no clean end: " << end.value_or("(nothing)");
      return "";
    }
    return path;
  }

  test::TemporaryFolder dir_{"lensmoor-sync"};
};

struct Microphone {
  const char* name;
  int sampleRate;
  int channels;
  bool addedLater;  // by "-a " while idle, else named at launch
  int trackRate;    // what the file carries
};

void PrintTo(const Microphone& microphone, std::ostream* out) { *out << microphone.name; }

class AvSyncTableE2eTest : public AvSyncE2eTest, public ::testing::WithParamInterface<Microphone> {};

TEST_P(AvSyncTableE2eTest, EveryBeepStartsWithinAMillisecondOfItsFlashFrame) {
  // Setup
  const Microphone& c = GetParam();
  test::CatalogMicrophone microphone{"Bench Microphone"};
  microphone.sampleRate = c.sampleRate;
  microphone.channels = c.channels;

  // Exercise
  const std::string path = recordTake(microphone, c.addedLater);
  ASSERT_FALSE(path.empty());

  // Verification
  const SyncReading reading = readBeepFlashOffsets(path);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.sampleRate, c.trackRate);
  EXPECT_EQ(reading.channels, c.channels);
  EXPECT_GE(reading.offsets.size(), 2U);
  for (std::size_t i = 0; i < reading.offsets.size(); ++i) {
    EXPECT_LE(std::fabs(reading.offsets[i]), kSyncTolerance)
        << "second " << i << ": the beep starts " << reading.offsets[i] * 1000 << " ms after the flash";
  }
}

INSTANTIATE_TEST_SUITE_P(Microphones, AvSyncTableE2eTest,
                         ::testing::Values(Microphone{"AtLaunch48kHz", 48000, 1, false, 48000},
                                           Microphone{"AddedLater44kHz", 44100, 1, true, 44100},
                                           // AAC stops at 96 kHz: the writer resamples.
                                           Microphone{"AtLaunch192kHzStereo", 192000, 2, false, 96000}),
                         [](const ::testing::TestParamInfo<Microphone>& param) {
                           return std::string(param.param.name);
                         });

// Plays the take through Media Source Extensions at twice the speed and
// reports what the browser buffered and played.
constexpr const char* kPlayerPage = R"(<!doctype html>
<video muted></video>
<script>
const report = (result) => fetch('/report', {method: 'POST', body: JSON.stringify(result)});
const once = (target, event) => new Promise((resolve, reject) => {
  target.addEventListener(event, resolve, {once: true});
  target.addEventListener('error', () => reject(event + ' failed'), {once: true});
});
(async () => {
  const video = document.querySelector('video');
  try {
    const take = await (await fetch('/take.mp4')).arrayBuffer();
    const type = 'video/mp4; codecs="avc1.640028, mp4a.40.2"';
    if (!MediaSource.isTypeSupported(type)) throw 'cannot play ' + type;
    const source = new MediaSource();
    video.src = URL.createObjectURL(source);
    await once(source, 'sourceopen');
    const buffer = source.addSourceBuffer(type);
    buffer.appendBuffer(take);
    await once(buffer, 'updateend');
    const ranges = [];
    for (let i = 0; i < buffer.buffered.length; ++i) ranges.push([buffer.buffered.start(i), buffer.buffered.end(i)]);
    source.endOfStream();
    const duration = source.duration;
    video.playbackRate = 2;
    await video.play();
    await once(video, 'ended');
    report({ranges, duration, currentTime: video.currentTime, frames: video.getVideoPlaybackQuality().totalVideoFrames,
            audioBytes: video.webkitAudioDecodedByteCount});
  } catch (e) {
    report({error: String(e) + (video.error ? ': ' + video.error.message : '')});
  }
})();
</script>
)";

// A cold browser start on a busy machine, plus the take at twice the speed.
constexpr auto kBrowserTimeout = 90s;
// The browser's range starts where the file's tracks do, to its microsecond
// clock and the tracks' rounding.
constexpr double kBrowserStartTolerance = 0.001;
// The browser and FFmpeg may each take the last video frame (here a tenth
// of a second) and the last AAC frame to last a little differently.
constexpr double kBrowserEndTolerance = 0.15;

TEST_F(AvSyncE2eTest, ATakePlaysWholeInABrowserWithSoundAndPicture) {
  if (test::HeadlessBrowser::program().empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  // Setup: a take with sound; the page and the take on a local server.
  const std::string path = recordTake({"Bench Microphone"}, false);
  ASSERT_FALSE(path.empty());
  const auto streams = test::streams(path);
  ASSERT_EQ(streams.size(), 2U);
  test::LocalWebServer server({{"/", {"text/html", kPlayerPage}}, {"/take.mp4", {"video/mp4", test::readText(path)}}},
                              "/report");
  ASSERT_NE(server.port(), 0);

  // Exercise
  std::optional<std::string> report;
  {
    test::HeadlessBrowser browser(server.url("/"), dir_ / "profile", dir_ / "browser.log");
    ASSERT_TRUE(browser.started());
    report = server.waitForReport(kBrowserTimeout);
  }

  // Verification: one buffered range, from zero to about where FFmpeg ends
  // the tracks; every frame played to the end, with sound.
  ASSERT_TRUE(report) << "no report; the browser said: " << test::readText(dir_ / "browser.log");
  const nlohmann::json result = nlohmann::json::parse(*report, nullptr, false);
  ASSERT_TRUE(result.is_object()) << *report;
  ASSERT_FALSE(result.contains("error")) << *report;
  const double end = std::max(streams[0].end, streams[1].end);
  ASSERT_EQ(result["ranges"].size(), 1U) << *report;
  EXPECT_NEAR(result["ranges"][0][0].get<double>(), 0, kBrowserStartTolerance) << *report;
  EXPECT_NEAR(result["ranges"][0][1].get<double>(), end, kBrowserEndTolerance) << *report;
  EXPECT_NEAR(result["duration"].get<double>(), end, kBrowserEndTolerance) << *report;
  EXPECT_EQ(result["currentTime"].get<double>(), result["duration"].get<double>()) << *report;
  EXPECT_EQ(result["frames"].get<int>(), streams[0].packets) << *report;
  EXPECT_GT(result["audioBytes"].get<int>(), 0) << *report;
}

}  // namespace
}  // namespace lensmoor::test
