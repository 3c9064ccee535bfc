// A long take through the asset writer, as the virtual camera and
// microphone would deliver it but as fast as the writer takes it: frames on
// the clock's grid that flash at each whole second, sound that beeps there,
// both starting at an arbitrary instant. The file is read back with FFmpeg
// and the beep's distance from the flash is reported over the whole take,
// so drift shows as a growing figure.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/recommended_settings.h"
#include "platform/capture/virtual/frame_pattern.h"
#include "platform/capture/virtual/tone_pattern.h"
#include "platform/media/host_clock.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/settings.h"
#include "platform/writer/asset_writer.h"
#include "tests/capture/sync_reader.h"

namespace {

using platform::MediaTime;
__extension__ typedef __int128 Wide;

// Small frames: the figure is about time, not pictures.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The virtual microphone's buffers: 20 ms.
constexpr int kBuffersPerSecond = 50;
// Where the take starts on the host clock: off every grid on purpose.
constexpr std::int64_t kStartNanoseconds = 1'234'567'891'011;

struct Options {
  int seconds = 600;
  int sampleRate = 44100;
  int channels = 1;
  int fps = 30;
  std::string keep;  // where to leave the file; removed when empty
};

class Collector final : public platform::AssetWriterDelegate {
 public:
  void assetWriter(platform::AssetWriter&, std::span<const std::uint8_t> data, int) override {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void finished() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  std::vector<std::uint8_t> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> bytes_;
  bool done_ = false;
};

void append(platform::AssetWriterInput& input, platform::SampleBufferRef buffer) {
  while (!input.appendSampleBuffer(buffer)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<std::uint8_t> record(const Options& options) {
  auto& factory = platform::assetWriterFactory();
  const platform::Settings videoSettings{{platform::kVideoCodecKey, platform::kVideoCodecTypeH264},
                                         {platform::kVideoWidthKey, kWidth},
                                         {platform::kVideoHeightKey, kHeight},
                                         {platform::kVideoCompressionPropertiesKey,
                                          {{platform::kVideoExpectedSourceFrameRateKey, options.fps}}}};
  const platform::Settings audioSettings =
      platform::recommendedAudioSettings(platform::AudioFormat{options.sampleRate, options.channels});
  Collector collector;
  auto video = factory.makeInput(platform::MediaType::video, videoSettings);
  auto sound = factory.makeInput(platform::MediaType::audio, audioSettings);
  auto writer = factory.makeWriter(platform::kFileTypeMPEG4);
  writer->addInput(video);
  writer->addInput(sound);
  writer->setOutputFileTypeProfile(platform::FileTypeProfile::mpeg4AppleHLS);
  writer->setPreferredOutputSegmentInterval(MediaTime::make(1, 1));
  writer->setInitialSegmentStartTime(MediaTime::zero());
  writer->setDelegate(&collector);
  writer->startWriting();
  writer->startSessionAtSourceTime(MediaTime::zero());

  // As the devices do: frame k at k / fps, the sample nearest the start
  // first, each buffer handed over once its last sample has passed.
  const MediaTime frameDuration = MediaTime::make(1, options.fps);
  const std::int64_t rate = options.sampleRate;
  const std::int64_t samplesPerBuffer = rate / kBuffersPerSecond;
  std::int64_t frame = (kStartNanoseconds * options.fps + platform::kHostTimescale - 1) / platform::kHostTimescale;
  std::int64_t sample = (kStartNanoseconds * rate + platform::kHostTimescale / 2) / platform::kHostTimescale;
  const std::int64_t endNanoseconds = kStartNanoseconds + std::int64_t{options.seconds} * platform::kHostTimescale;
  const auto nanoseconds = [](std::int64_t count, std::int64_t perSecond) {
    return static_cast<std::int64_t>(static_cast<Wide>(count) * platform::kHostTimescale / perSecond);
  };
  // The handler's one offset: the first buffer's time.
  const MediaTime offset = MediaTime::make(std::min(nanoseconds(frame, options.fps), nanoseconds(sample, rate)),
                                           platform::kHostTimescale);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(samplesPerBuffer * options.channels));
  for (;;) {
    const std::int64_t frameAt = nanoseconds(frame, options.fps);
    const std::int64_t soundReadyAt = nanoseconds(sample + samplesPerBuffer, rate);
    if (std::min(frameAt, soundReadyAt) >= endNanoseconds) break;
    if (frameAt <= soundReadyAt) {
      auto data = std::make_shared<platform::MediaData>();
      // The first frame of each whole second flashes.
      const bool flash =
          nanoseconds(frame - 1, options.fps) / platform::kHostTimescale < frameAt / platform::kHostTimescale;
      platform::virtual_capture::drawPatternFrame(*data, {kWidth, kHeight}, static_cast<std::uint64_t>(frame),
                                                  flash);
      const MediaTime stamp = platform::subtract(MediaTime::make(frameAt, platform::kHostTimescale), offset);
      append(*video, platform::SampleBuffer::create(std::move(data),
                                                    platform::FormatDescription(platform::VideoFormat{{kWidth, kHeight}}),
                                                    {frameDuration, stamp, MediaTime::invalid()}, 1));
      ++frame;
    } else {
      platform::virtual_capture::fillToneFrames(pcm.data(), sample, samplesPerBuffer, options.sampleRate,
                                                options.channels);
      auto data = std::make_shared<platform::MediaData>();
      data->bytes.resize(pcm.size() * sizeof(std::int16_t));
      std::memcpy(data->bytes.data(), pcm.data(), data->bytes.size());
      const MediaTime stamp =
          platform::subtract(MediaTime::make(nanoseconds(sample, rate), platform::kHostTimescale), offset);
      append(*sound, platform::SampleBuffer::create(
                         std::move(data),
                         platform::FormatDescription(platform::AudioFormat{options.sampleRate, options.channels}),
                         {MediaTime::make(samplesPerBuffer, options.sampleRate), stamp, MediaTime::invalid()},
                         samplesPerBuffer));
      sample += samplesPerBuffer;
    }
  }
  writer->finishWriting([&] { collector.finished(); });
  std::vector<std::uint8_t> bytes = collector.wait();
  if (writer->status() != platform::AssetWriterStatus::completed) {
    std::fprintf(stderr, "writer failed: %s\n", writer->error() ? writer->error()->localizedDescription.c_str() : "?");
    std::exit(1);
  }
  return bytes;
}

void usage() {
  std::puts(
      "lensmoor_sync_bench [--seconds N] [--rate HZ] [--channels N] [--fps N] [--keep PATH]\n"
      "  --seconds N   length of the take (default 600)\n"
      "  --rate HZ     the microphone's sample rate (default 44100; above 96000 the writer resamples)\n"
      "  --channels N  the microphone's channels (default 1)\n"
      "  --fps N       the camera's whole frame rate (default 30)\n"
      "  --keep PATH   leave the file there");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue) {
      options.seconds = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--rate" && hasValue) {
      options.sampleRate = std::clamp(std::atoi(argv[++i]), 1000, 384000);
    } else if (arg == "--channels" && hasValue) {
      options.channels = std::clamp(std::atoi(argv[++i]), 1, 8);
    } else if (arg == "--fps" && hasValue) {
      options.fps = std::clamp(std::atoi(argv[++i]), 1, 120);
    } else if (arg == "--keep" && hasValue) {
      options.keep = argv[++i];
    } else {
      usage();
      return arg == "--help" ? 0 : 64;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> bytes = record(options);
  const std::string path = options.keep.empty() ? "/tmp/lensmoor-sync-bench.mp4" : options.keep;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const lensmoor::testing::SyncReading reading = lensmoor::testing::readBeepFlashOffsets(path);
  if (options.keep.empty()) std::remove(path.c_str());
  if (!reading.problem.empty() || reading.offsets.empty()) {
    std::fprintf(stderr, "could not measure: %s\n", reading.problem.empty() ? "no beep" : reading.problem.c_str());
    return 1;
  }
  double worst = 0;
  for (double offset : reading.offsets) worst = std::max(worst, std::fabs(offset));
  std::printf("take                %d s, %d fps, %d Hz x %d -> %d Hz AAC (%.1f s to make and read)\n",
              options.seconds, options.fps, options.sampleRate, options.channels, reading.sampleRate,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::printf("beep - flash        %zu seconds measured: first %+.3f ms, last %+.3f ms, worst |%.3f| ms\n",
              reading.offsets.size(), 1000 * reading.offsets.front(), 1000 * reading.offsets.back(), 1000 * worst);
  return 0;
}
