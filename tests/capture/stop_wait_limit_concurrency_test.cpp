// The time limit of a stop request: with no buffer to follow "q" the timer
// begins the stop, a buffer and the timer that race begin it once, and a
// timer armed for a recording that has ended touches no later one. The
// controller runs in this process on devices that deliver nothing by
// themselves and on writers that work on threads of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The fake writer delivers a media segment after every 2 appended buffers.
constexpr int kBuffersPerSegment = 2;

InProcessRecorder& recorder() {
  return InProcessRecorder::shared([] {
    InProcessRecorder::Setup setup;
    setup.devices = {std::make_shared<FakeCaptureDevice>("Still Camera", platform::MediaType::video, 0us)};
    setup.videoDeviceName = "Still Camera";
    setup.writers = std::make_shared<FakeAssetWriterFactory>(/*threaded=*/true, kBuffersPerSegment);
    return setup;
  });
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StopWaitLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder().forgetLines();
    ASSERT_FALSE(controller().recordingFlags().recordingInProgress);
  }

  static Lensmoor& controller() { return recorder().controller(); }

  // Starts a recording to `name`; returns its handler.
  std::shared_ptr<VideoDataHandler> start(const std::string& name) {
    paths_.push_back((dir_ / name).string());
    recorder().send("-o " + paths_.back());
    EXPECT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingInProgress; }));
    return controller().stateForTesting().videoDataHandler;
  }
  static void deliver() {
    controller().captureOutputOnItsQueueForTesting(*controller().stateForTesting().videoCaptureOutput,
                                                   recorder().device(0).makeBuffer());
  }
  void expectDone() {
    const std::string done = "Done writing " + paths_.back() + kDoneSuffix;
    EXPECT_EQ(recorder().waitForLine(done), done);
  }
  // Each recording's writer was told to finish once and got nothing after
  // that, and its file holds every segment it delivered.
  void expectEveryRecordingStoppedOnceAndWhole() {
    const auto writers = recorder().writers().writers();
    ASSERT_GE(writers.size(), paths_.size());
    const std::size_t first = writers.size() - paths_.size();
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const FakeAssetWriter& writer = *writers[first + i];
      EXPECT_EQ(writer.finishCalls.load(), 1) << paths_[i];
      EXPECT_EQ(writer.appendsAfterFinish.load(), 0) << paths_[i];
      Bytes expected;
      for (const Bytes& segment : writer.delivered()) expected.insert(expected.end(), segment.begin(), segment.end());
      EXPECT_EQ(readFile(paths_[i]), expected) << paths_[i];
    }
  }

  test::TemporaryFolder dir_{"lensmoor-stop-limit"};
  std::vector<std::string> paths_;
};

TEST_F(StopWaitLimitTest, WithNoBufferAfterTheRequestTheTimerBeginsTheStopAndKeepsWhatWasAppended) {
  controller().setStopWaitLimitForTesting(20ms);

  // Nothing delivered (the writer never starts), one buffer (it only starts
  // the writer), and enough for segments.
  for (const int buffers : {0, 1, 6}) {
    const auto handler = start("take " + std::to_string(buffers) + ".mp4");
    for (int i = 0; i < buffers; ++i) deliver();

    recorder().send("q");
    expectDone();

    auto& writer = dynamic_cast<FakeAssetWriter&>(*handler->stateForTesting().avAssetWriter);
    EXPECT_EQ(writer.appends.load(), std::max(buffers - 1, 0));
    EXPECT_FALSE(controller().recordingFlags().recordingShouldStop);
  }
  expectEveryRecordingStoppedOnceAndWhole();
}

TEST_F(StopWaitLimitTest, ABufferAndTheTimerThatRaceBeginTheStopOnce) {
  // Buffers every 200 us through the video queue, and a limit of 0 to
  // 1 ms: the timer and the next buffer come at about the same moment.
  constexpr int kRecordings = 60;
  std::atomic<bool> feeding{true};
  std::thread camera([&feeding] {
    while (feeding.load()) {
      deliver();
      std::this_thread::sleep_for(200us);
    }
  });

  for (int i = 0; i < kRecordings; ++i) {
    controller().setStopWaitLimitForTesting(std::chrono::milliseconds(i % 2));
    const auto handler = start("race " + std::to_string(i) + ".mp4");
    auto& writer = dynamic_cast<FakeAssetWriter&>(*handler->stateForTesting().avAssetWriter);
    ASSERT_TRUE(InProcessRecorder::eventually([&writer] { return writer.appends.load() >= 2; }));
    recorder().send("q");
    expectDone();
  }
  feeding.store(false);
  camera.join();

  expectEveryRecordingStoppedOnceAndWhole();
}

TEST_F(StopWaitLimitTest, ATimerArmedForAnEndedRecordingTouchesNoOther) {
  // The test plays the timer: the real one never fires.
  controller().setStopWaitLimitForTesting(std::chrono::hours(1));
  const auto first = start("first.mp4");
  deliver();
  deliver();
  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  deliver();  // begins the stop

  controller().stopWaitTimedOut(first);  // while that stop is under way
  expectDone();
  controller().stopWaitTimedOut(first);  // once it has ended

  const auto second = start("second.mp4");
  deliver();
  controller().stopWaitTimedOut(first);
  recorder().send("q");
  ASSERT_TRUE(InProcessRecorder::eventually([] { return controller().recordingFlags().recordingShouldStop; }));
  controller().stopWaitTimedOut(first);  // while the second's stop waits for a buffer

  EXPECT_TRUE(controller().recordingFlags().recordingInProgress);
  EXPECT_EQ(dynamic_cast<FakeAssetWriter&>(*second->stateForTesting().avAssetWriter).finishCalls.load(), 0);
  controller().stopWaitTimedOut(second);  // its own timer begins it
  expectDone();
  expectEveryRecordingStoppedOnceAndWhole();
}

}  // namespace
}  // namespace lensmoor::test
