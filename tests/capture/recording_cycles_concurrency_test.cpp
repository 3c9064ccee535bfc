// Many recordings in quick succession while a camera and a microphone stream
// far faster than real devices, with the audio input swapped in between:
// every recording is stopped by exactly one buffer, each writer is told to
// finish once and gets nothing after that, and every file holds exactly the
// segments its writer delivered.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/lensmoor.h"
#include "tests/capture/support/in_process_recorder.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Enough recordings for the stop to meet both queues in every order; a
// recording lasts a few buffers, so the whole run takes seconds even under
// ThreadSanitizer.
constexpr int kRecordings = 200;
// Buffers every 2 ms on each device: about fifteen times a real camera's rate.
constexpr auto kDevicePeriod = 2000us;
// The fake writer delivers a media segment after every 3 appended buffers.
constexpr int kBuffersPerSegment = 3;
// Every so many recordings the audio input is removed and added again.
constexpr int kAudioSwapEvery = 25;

InProcessRecorder& recorder() {
  return InProcessRecorder::shared([] {
    InProcessRecorder::Setup setup;
    setup.devices = {std::make_shared<FakeCaptureDevice>("Fast Camera", platform::MediaType::video, kDevicePeriod),
                     std::make_shared<FakeCaptureDevice>("Fast Microphone", platform::MediaType::audio, kDevicePeriod)};
    setup.videoDeviceName = "Fast Camera";
    setup.audioDeviceName = "Fast Microphone";
    setup.writers = std::make_shared<FakeAssetWriterFactory>(/*threaded=*/true, kBuffersPerSegment);
    return setup;
  });
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RecordingCyclesConcurrencyTest, EveryRecordingStopsOnceAndItsFileHoldsExactlyItsSegments) {
  const TemporaryFolder folder("lensmoor-cycles");
  const fs::path dir = folder.path();
  InProcessRecorder& rec = recorder();
  std::vector<fs::path> files;

  for (int i = 0; i < kRecordings; ++i) {
    if (i % kAudioSwapEvery == kAudioSwapEvery - 1) {
      rec.send("-a NULL");
      ASSERT_EQ(rec.nextLine(), "Removed audio input device");
      rec.send("-a Fast");
      ASSERT_EQ(rec.nextLine(), "Added audio input device Fast");
    }
    files.push_back(dir / ("take " + std::to_string(i) + ".mp4"));
    rec.send("-o " + files.back().string());
    ASSERT_EQ(rec.nextLine(), "Started recording. Enter 'q' to stop...") << "recording " << i;
    rec.send("q");
    // Progress lines may come before the stop completes.
    const std::string done = "Done writing " + files.back().string() + ". Enter '-o <output_path>' to start recording";
    ASSERT_EQ(rec.waitForLine(done), done) << "recording " << i;
  }

  const auto writers = rec.writers().writers();
  ASSERT_EQ(writers.size(), static_cast<std::size_t>(kRecordings));
  for (int i = 0; i < kRecordings; ++i) {
    const auto& writer = writers[static_cast<std::size_t>(i)];
    EXPECT_EQ(writer->startWritingCalls.load(), 1) << "recording " << i;
    EXPECT_EQ(writer->finishCalls.load(), 1) << "recording " << i;
    EXPECT_EQ(writer->appendsAfterFinish.load(), 0) << "recording " << i;
    Bytes expected;
    for (const Bytes& segment : writer->delivered()) expected.insert(expected.end(), segment.begin(), segment.end());
    EXPECT_EQ(readFile(files[static_cast<std::size_t>(i)]), expected) << "recording " << i;
    ASSERT_GE(expected.size(), 5U) << "recording " << i;
    EXPECT_EQ(std::string(expected.begin(), expected.begin() + 5), "INIT#") << "recording " << i;
  }
}

}  // namespace
}  // namespace lensmoor::test
