// The start of a take on a busy machine: the recorder (in this process, on
// the virtual camera and the real FFmpeg writer) shares its two cores with
// two processes that spin. Every take's file holds every frame from the
// first one appended on, and nothing is dropped on the way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/drop_counter.h"
#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/virtual_backend.h"
#include "platform/writer/ffmpeg_asset_writer.h"
#include "platform/writer/ffmpeg_asset_writer_input.h"
#include "platform/writer/ffmpeg_error.h"
#include "tests/capture/support/in_process_recorder.h"
#include "tests/capture/support/recording_checks.h"
#include "tests/support/core_pinning.h"
#include "tests/support/file_text.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::recorder_text;

constexpr int kTakes = 20;
// A low rate still shows a lost frame as a gap in the codes. The spinning
// processes leave the recorder a share of two cores, not two cores, and a
// camera thread held up (by them, or by mapping fresh frame memory while the
// first frames wait for the encoders) delivers two frames at once; at 5 fps
// it must be held up for a whole 200 ms before the output finds its queue
// busy.
constexpr double kFramesPerSecond = 5;
// Short takes: a few frames after the start are what this is about.
constexpr auto kTakeLength = 800ms;
// The spinning processes end by themselves after this, should the test die
// before it kills them.
constexpr unsigned kSpinSeconds = 300;
#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the camera draws its frames many times slower and
// the recorder's queues wait for the spinners: the video output may drop a
// frame as late. Each such frame must then be counted under that reason.
constexpr bool kLateFramesAllowed = true;
#else
constexpr bool kLateFramesAllowed = false;
#endif

// Frames missing between the appended ones.
std::uint64_t missingFrames(const std::vector<std::optional<std::uint16_t>>& codes) {
  std::uint64_t missing = 0;
  for (std::size_t i = 1; i < codes.size(); ++i) {
    if (codes[i] && codes[i - 1]) missing += static_cast<std::uint16_t>(*codes[i] - *codes[i - 1] - 1);
  }
  return missing;
}

// A writer input that notes the sequence code of every video frame the real
// input takes. Thread-safe.
class NotingInput final : public platform::AssetWriterInput {
 public:
  NotingInput(platform::MediaType type, const platform::Settings& settings)
      : inner(std::make_shared<platform::FfmpegAssetWriterInput>(type, settings)) {}

  platform::MediaType mediaType() const override { return inner->mediaType(); }
  void setExpectsMediaDataInRealTime(bool realTime) override { inner->setExpectsMediaDataInRealTime(realTime); }
  bool isReadyForMoreMediaData() const override { return inner->isReadyForMoreMediaData(); }
  bool appendSampleBuffer(platform::SampleBufferRef buffer) override {
    const platform::VideoFormat* video = buffer ? buffer->formatDescription().video() : nullptr;
    std::optional<std::uint16_t> code;
    if (video != nullptr) {
      const auto& data = buffer->data();
      code = platform::virtual_capture::decodeSequenceCode(data.bytes.data() + data.planeOffset[0],
                                                           video->dimensions.width, video->dimensions.height,
                                                           data.planeStride[0]);
    }
    if (!inner->appendSampleBuffer(std::move(buffer))) return false;
    if (video != nullptr) {
      std::lock_guard lock(mutex_);
      codes_.push_back(code);
    }
    return true;
  }
  std::vector<std::optional<std::uint16_t>> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

  const std::shared_ptr<platform::FfmpegAssetWriterInput> inner;

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<std::uint16_t>> codes_;
};

// The real writer, handed the real inputs behind the noting ones.
class NotingWriter final : public platform::AssetWriter {
 public:
  NotingWriter() : inner_(std::make_shared<platform::FfmpegAssetWriter>(platform::kFileTypeMPEG4)) {}
  void addInput(std::shared_ptr<platform::AssetWriterInput> input) override {
    auto noting = std::dynamic_pointer_cast<NotingInput>(input);
    inner_->addInput(noting ? noting->inner : input);
  }
  void setOutputFileTypeProfile(platform::FileTypeProfile p) override { inner_->setOutputFileTypeProfile(p); }
  void setPreferredOutputSegmentInterval(platform::MediaTime t) override {
    inner_->setPreferredOutputSegmentInterval(t);
  }
  void setInitialSegmentStartTime(platform::MediaTime t) override { inner_->setInitialSegmentStartTime(t); }
  void setDelegate(platform::AssetWriterDelegate* delegate) override { inner_->setDelegate(delegate); }
  bool startWriting() override { return inner_->startWriting(); }
  void startSessionAtSourceTime(platform::MediaTime t) override { inner_->startSessionAtSourceTime(t); }
  platform::AssetWriterStatus status() const override { return inner_->status(); }
  std::optional<platform::Error> error() const override { return inner_->error(); }
  void finishWriting(std::function<void()> completion) override { inner_->finishWriting(std::move(completion)); }

 private:
  const std::shared_ptr<platform::FfmpegAssetWriter> inner_;
};

// Keeps the video input of every recording, in order. Thread-safe.
class NotingFactory final : public platform::AssetWriterFactory {
 public:
  std::shared_ptr<platform::AssetWriterInput> makeInput(platform::MediaType type,
                                                        const platform::Settings& settings) override {
    auto input = std::make_shared<NotingInput>(type, settings);
    std::lock_guard lock(mutex_);
    if (type == platform::MediaType::video) videoInputs_.push_back(input);
    return input;
  }
  std::shared_ptr<platform::AssetWriter> makeWriter(const std::string& /*contentType*/) override {
    platform::installFfmpegLogCapture();
    return std::make_shared<NotingWriter>();
  }
  std::vector<std::shared_ptr<NotingInput>> videoInputs() const {
    std::lock_guard lock(mutex_);
    return videoInputs_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<NotingInput>> videoInputs_;
};

// Processes that spin on the caller's cores until they are destroyed (or
// kSpinSeconds have passed).
class SpinningProcesses {
 public:
  explicit SpinningProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(kSpinSeconds);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~SpinningProcesses() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  std::size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

struct Take {
  fs::path file;
  std::vector<std::string> unexpectedLines;
  platform::DropCounts drops;
};

TEST(TakeStartUnderLoadTest, EveryFrameFromTheFirstAppendedOneIsInTheFileOfEachTake) {
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    if (!test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
  }
  // Setup: pinned before the recorder starts its threads, which inherit it.
  ASSERT_TRUE(test::pinToFirstCores(2)) << "needs two cores";
  test::TemporaryFolder dir{"lensmoor-load"};
  test::writeText(dir / "catalog.json", catalogJson(/*withMicrophone=*/false));
  auto factory = std::make_shared<NotingFactory>();
  InProcessRecorder& recorder = InProcessRecorder::shared([&] {
    InProcessRecorder::Setup setup;
    setup.backend = platform::loadVirtualBackend((dir / "catalog.json").string()).value();
    setup.writerFactory = factory;
    setup.videoDeviceName = "Bench Camera";
    setup.frameRate = kFramesPerSecond;
    return setup;
  });
  std::vector<Take> takes;

  // Exercise
  {
    SpinningProcesses spinning(2);
    ASSERT_EQ(spinning.count(), 2u);
    // The session's first frames, while the camera maps its frame memory,
    // belong to no take: the counts start once it has settled.
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < kTakes; ++i) {
      Take take;
      take.file = dir / ("take " + std::to_string(i) + ".mp4");
      const platform::DropCounts before = platform::processDrops().counts();
      recorder.send("-o " + take.file.string());
      ASSERT_EQ(recorder.nextLine(), kStarted) << "take " << i;
      std::this_thread::sleep_for(kTakeLength);
      recorder.send("q");
      const std::string done = "Done writing " + take.file.string() + kDoneSuffix;
      for (;;) {
        const std::optional<std::string> line = recorder.nextLine();
        ASSERT_TRUE(line.has_value()) << "take " << i << " never ended";
        if (*line == done) break;
        if (*line != kProgress) take.unexpectedLines.push_back(*line);
      }
      take.drops = platform::processDrops().counts().since(before);
      takes.push_back(std::move(take));
    }
  }
  // The idle recorder lets go of the last take, so its writer's thread is
  // joined before the process ends.
  recorder.controller().releaseHandlerForTesting();

  // Verification
  const auto inputs = factory->videoInputs();
  ASSERT_EQ(inputs.size(), static_cast<std::size_t>(kTakes));
  for (int i = 0; i < kTakes; ++i) {
    const Take& take = takes[static_cast<std::size_t>(i)];
    const auto appended = inputs[static_cast<std::size_t>(i)]->codes();
    const auto inFile = sequenceCodes(take.file);
    EXPECT_EQ(take.unexpectedLines, std::vector<std::string>{}) << "take " << i;
    ASSERT_FALSE(appended.empty()) << "take " << i;
    if (kLateFramesAllowed) {
      const std::uint64_t late = take.drops.of(platform::DropReason::lateAtOutput, platform::MediaType::video);
      EXPECT_EQ(take.drops.total(), late) << "take " << i << ": " << take.drops.describe();
      EXPECT_LE(missingFrames(appended), late) << "take " << i << ": " << take.drops.describe();
    } else {
      EXPECT_EQ(take.drops.describe(), "none") << "take " << i;
      EXPECT_EQ(sequenceBreaks(appended), std::vector<std::string>{}) << "take " << i;
    }
    EXPECT_EQ(inFile, appended) << "take " << i;
  }
}

}  // namespace
}  // namespace lensmoor::test
