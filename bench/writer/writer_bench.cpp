// Feeds synthetic 1280x720 30 fps video and 48 kHz audio through the asset
// writer and reports CPU-seconds per recorded second, peak RSS, and the
// same job done by the ffmpeg command line with the same encoder settings.
// With --realtime, buffers are fed at capture pace and each segment's
// delivery is timed against the append of its last frame.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/drop_counter.h"
#include "platform/media/host_clock.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/settings.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/x264_preset.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kRate = 48000;
// 1024 samples at 48 kHz make 21.33 ms of sound, so a 33.3 ms frame lies between one and two
// microphone buffers.
constexpr int kChunk = 1024;            // frames per microphone buffer
// 2097152 is 2 x 1024 x 1024 bits per second.
constexpr int kVideoBitRate = 2097152;  // the recorder's default
constexpr int kAudioBitRate = 96000;    // what the recorder asks for a mono microphone
// Distinct frames; the pattern repeats each second, like a camera looking
// at something moving in a loop.
constexpr int kDistinctFrames = kFps;

// The command line keeps seconds at 1 or more; the realtime and ffmpeg flags only switch their
// features on or off.
struct Options {
  int seconds = 20;
  bool realtime = false;
  bool ffmpeg = true;
};

// User and system time are added together, whole seconds and microseconds separately. RUSAGE_SELF
// measures this process; RUSAGE_CHILDREN measures only children that have ended and been waited
// for.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// On Linux ru_maxrss is in kilobytes. It is a high-water mark, so it never goes down between
// calls.
long peakRssKiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Builds one planar 4:2:0 frame: a 921600-byte luma plane, then two 640x360 chroma planes of
// 230400 bytes each, at offsets 0, 921600 and 1152000. The total is 1382400 bytes.
std::shared_ptr<platform::MediaData> makeFrame(int index) {
  auto data = std::make_shared<platform::MediaData>();
  const std::size_t luma = static_cast<std::size_t>(kWidth) * kHeight;
  const std::size_t chroma = luma / 4;
  data->bytes.resize(luma + 2 * chroma);
  data->planeOffset = {0, luma, luma + chroma};
  data->planeStride = {kWidth, kWidth / 2, kWidth / 2};
  // Each index gets its own seed, so frames differ from one another but come out the same on every
  // run.
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(index);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The wave moves 8 pixels in x and 5 in y per frame index, so consecutive frames differ the
      // way moving content does.
      const double wave = 60 * std::sin((x + 8.0 * index) / 40.0) * std::cos((y - 5.0 * index) / 30.0);
      // noise >> 28 is 0 to 15, so the grain is -8 to +7 on top of 128 plus or minus 60. The clamp
      // keeps the sum in 0 to 255.
      data->bytes[static_cast<std::size_t>(y) * kWidth + x] =
          static_cast<std::uint8_t>(std::clamp(128 + wave + static_cast<int>(noise >> 28) - 8, 0.0, 255.0));
    }
  }
  // One loop fills both chroma planes. The value depends only on the column within a 640-wide row
  // and on the index, so every row and both planes get the same horizontal stripes.
  for (std::size_t i = 0; i < 2 * chroma; ++i) {
    data->bytes[luma + i] =
        static_cast<std::uint8_t>(128 + 20 * std::sin((static_cast<double>(i % (kWidth / 2)) + index) / 25.0));
  }
  return data;
}

// One second of a tone with a little noise, mono s16.
std::vector<std::int16_t> makeAudio() {
  // Exactly one second of samples. runWriter loops it by sample index modulo kRate, so the tone
  // has no seam.
  std::vector<std::int16_t> samples(kRate);
  std::uint32_t noise = 777;
  for (int i = 0; i < kRate; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // noise >> 24 is 0 to 255, so the noise is -128 to +127 around a 440 Hz sine with amplitude
    // 8000, well inside the 16-bit range.
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
        8000 * std::sin(2 * std::numbers::pi * 440 * i / kRate) + static_cast<int>(noise >> 24) - 128);
  }
  return samples;
}

platform::MediaTime seconds(double s) { return platform::MediaTime::fromSeconds(s, platform::kHostTimescale); }

// Receives the writer's output. It counts every byte and timestamps each delivery whose type is
// not 1. The latency loop then reads those timestamps in order as media segments 0, 1, 2 and so
// on.
class Delivery final : public platform::AssetWriterDelegate {
 public:
  // Called from the writer's side while the feeding thread may read the counters, so every member
  // is touched only under mutex_.
  void assetWriter(platform::AssetWriter&, std::span<const std::uint8_t> data, int type) override {
    std::lock_guard lock(mutex_);
    bytes_ += data.size();
    if (type != 1) times_.push_back(Clock::now());
  }
  // done_ is set under the lock and the notification comes after the lock is released. A waiter
  // that checks the predicate therefore cannot miss the finish.
  void finished() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate makes the wait return at once if finished() ran first, and it ignores spurious
    // wakeups.
    changed_.wait(lock, [&] { return done_; });
  }
  // Returns a copy taken under the lock, so the caller can iterate while deliveries continue.
  std::vector<Clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::size_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
  std::size_t bytes_ = 0;
  bool done_ = false;
};

// Waits while the input's backlog is full. A millisecond is well below a
// frame's encoding time, so the writer never starves, and the waiting costs
// next to no CPU in the figures.
void append(platform::AssetWriterInput& input, platform::SampleBufferRef buffer) {
  while (!input.appendSampleBuffer(buffer)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct WriterRun {
  double cpu = 0;
  double wall = 0;
  std::size_t bytes = 0;
  // Entry k is the time from the append of segment k's last frame to that segment's arrival.
  std::vector<double> latencies;  // seconds, per media segment but the last
};

WriterRun runWriter(const Options& options, const std::vector<std::shared_ptr<platform::MediaData>>& frames,
                    const std::vector<std::int16_t>& audio) {
  auto& factory = platform::assetWriterFactory();
  // Sets the video bit rate and expected frame rate to the recorder's figures, so the writer and
  // the ffmpeg run encode to the same target.
  const platform::Settings videoSettings{
      {platform::kVideoCodecKey, platform::kVideoCodecTypeH264},
      {platform::kVideoWidthKey, kWidth},
      {platform::kVideoHeightKey, kHeight},
      {platform::kVideoCompressionPropertiesKey,
       {{platform::kVideoAverageBitRateKey, kVideoBitRate}, {platform::kVideoExpectedSourceFrameRateKey, kFps}}}};
  const platform::Settings audioSettings{{platform::kFormatIDKey, platform::kAudioFormatMPEG4AAC},
                                         {platform::kSampleRateKey, kRate},
                                         {platform::kNumberOfChannelsKey, 1},
                                         {platform::kEncoderBitRateKey, kAudioBitRate}};
  Delivery delivery;
  auto video = factory.makeInput(platform::MediaType::video, videoSettings);
  auto sound = factory.makeInput(platform::MediaType::audio, audioSettings);
  auto writer = factory.makeWriter(platform::kFileTypeMPEG4);
  // Set in both modes; only the feeding pace below changes with --realtime.
  video->setExpectsMediaDataInRealTime(true);
  sound->setExpectsMediaDataInRealTime(true);
  writer->addInput(video);
  writer->addInput(sound);
  // One-second fragmented segments that start at zero go to the delegate as they complete. This is
  // what lets segment k be matched with frames 30k to 30k + 29.
  writer->setOutputFileTypeProfile(platform::FileTypeProfile::mpeg4AppleHLS);
  writer->setPreferredOutputSegmentInterval(platform::MediaTime::make(1, 1));
  writer->setInitialSegmentStartTime(platform::MediaTime::zero());
  writer->setDelegate(&delivery);

  // This is process CPU, so it also counts the time spent building audio buffers and waiting in
  // the append loop, not only the writer's threads.
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  writer->startWriting();
  writer->startSessionAtSourceTime(platform::MediaTime::zero());
  // The default of 20 seconds gives 600 frames.
  const int frameCount = options.seconds * kFps;
  std::vector<Clock::time_point> appended(static_cast<std::size_t>(frameCount));
  std::int64_t nextSample = 0;
  for (int i = 0; i < frameCount; ++i) {
    const double t = static_cast<double>(i) / kFps;
    // Audio up to the end of this frame, then the frame, in capture order.
    while (static_cast<double>(nextSample + kChunk) / kRate <= t + 1.0 / kFps) {
      // In real time a chunk is released only when its last sample would have been captured.
      if (options.realtime)
        std::this_thread::sleep_until(start +
                                      std::chrono::duration<double>(static_cast<double>(nextSample + kChunk) / kRate));
      auto data = std::make_shared<platform::MediaData>();
      data->bytes.resize(kChunk * 2);
      for (int k = 0; k < kChunk; ++k) {
        const std::int16_t s = audio[static_cast<std::size_t>((nextSample + k) % kRate)];
        std::memcpy(&data->bytes[static_cast<std::size_t>(k) * 2], &s, 2);
      }
      // The timing has the same form as the video's: the chunk's whole duration, its start taken
      // from the running sample count, and no decode time.
      append(*sound, platform::SampleBuffer::create(
                         data, platform::FormatDescription(platform::AudioFormat{kRate, 1}),
                         {platform::MediaTime::make(kChunk, kRate), seconds(static_cast<double>(nextSample) / kRate),
                          platform::MediaTime::invalid()},
                         kChunk));
      nextSample += kChunk;
    }
    // A frame is released at the end of its interval, when a camera would have finished it.
    if (options.realtime) std::this_thread::sleep_until(start + std::chrono::duration<double>(t + 1.0 / kFps));
    // The 30 prepared frames are shared by every second of the take and are never copied.
    append(*video,
           platform::SampleBuffer::create(frames[static_cast<std::size_t>(i % kDistinctFrames)],
                                          platform::FormatDescription(platform::VideoFormat{{kWidth, kHeight}}),
                                          {seconds(1.0 / kFps), seconds(t), platform::MediaTime::invalid()}, 1));
    // Taken after append returns, so the time includes any wait on a full backlog.
    appended[static_cast<std::size_t>(i)] = Clock::now();
  }
  // The completion may run on another thread; delivery.wait() blocks until it has run. That also
  // keeps the captured reference valid.
  writer->finishWriting([&] { delivery.finished(); });
  delivery.wait();
  WriterRun run;
  // Wall time includes the finish, so it covers the last segment's delivery.
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  run.bytes = delivery.bytes();
  if (writer->status() != platform::AssetWriterStatus::completed) {
    std::fprintf(stderr, "writer failed: %s\n", writer->error() ? writer->error()->localizedDescription.c_str() : "?");
    std::exit(1);
  }
  const auto times = delivery.times();
  // Media segment k (from 0) ends with frame 30k + 29; the last one comes
  // with the finish and is not timed.
  for (std::size_t k = 0; k + 1 < times.size(); ++k) {
    // Segment k ends with frame (k + 1) x 30 - 1, so segment 0 ends with frame 29 and segment 1
    // with frame 59. The break stops at segments whose last frame was never appended.
    const std::size_t lastFrame = (k + 1) * kFps - 1;
    if (lastFrame >= appended.size()) break;
    run.latencies.push_back(std::chrono::duration<double>(times[k] - appended[lastFrame]).count());
  }
  return run;
}

// Writes the 30 frames and the one second of audio once. ffmpeg loops both inputs endlessly, and
// -t cuts the output to the take's length. Returns the child's CPU seconds, or -1 on failure.
double runFfmpeg(const Options& options, const std::vector<std::shared_ptr<platform::MediaData>>& frames,
                 const std::vector<std::int16_t>& audio) {
  char dir[] = "/tmp/lensmoor-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in dir in place, so the same array then names the directory for
  // building the paths and for removing it.
  if (mkdtemp(dir) == nullptr) return -1;
  const std::string framesPath = std::string(dir) + "/frames.yuv";
  const std::string audioPath = std::string(dir) + "/audio.raw";
  {
    std::ofstream out(framesPath, std::ios::binary);
    for (const auto& frame : frames) {
      out.write(reinterpret_cast<const char*>(frame->bytes.data()), static_cast<std::streamsize>(frame->bytes.size()));
    }
    std::ofstream sound(audioPath, std::ios::binary);
    // Two bytes per mono s16 sample: 96000 bytes for the second of audio.
    sound.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size() * 2));
  }
  // The writer's encoder settings: preset by pixel rate, zerolatency, no
  // scene cuts, IDR frames forced once a second, the same bit rates.
  const std::string preset = platform::x264PresetForPixelRate(double{kWidth} * kHeight * kFps);
  const std::string command =
      "ffmpeg -nostdin -v error -y -stream_loop -1 -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
      std::to_string(kHeight) + " -r " + std::to_string(kFps) + " -i " + framesPath + " -stream_loop -1 -f s16le -ar " +
      std::to_string(kRate) + " -ac 1 -i " + audioPath + " -t " + std::to_string(options.seconds) +
      " -map 0:v -map 1:a -c:v libx264 -preset " + preset + " -tune zerolatency -b:v " + std::to_string(kVideoBitRate) +
      " -g " + std::to_string(2 * kFps + 1) +
      " -sc_threshold 0 -forced-idr 1 -force_key_frames 'expr:gte(t,n_forced*1)' -c:a aac -b:a " +
      std::to_string(kAudioBitRate) +
      " -f mp4 -movflags frag_keyframe+empty_moov+default_base_moof+skip_trailer pipe:1 > /dev/null";
  // std::system waits for the shell it starts, so ffmpeg's CPU shows up in RUSAGE_CHILDREN once
  // the call returns.
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  const int status = std::system(command.c_str());
  const double cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
  std::remove(framesPath.c_str());
  std::remove(audioPath.c_str());
  std::remove(dir);
  // The temporary files are already removed here, so they do not outlive a failed run.
  if (status != 0) {
    std::fprintf(stderr, "ffmpeg failed (%d): %s\n", status, command.c_str());
    return -1;
  }
  return cpu;
}

void usage() {
  std::puts(
      "lensmoor_writer_bench [--seconds N] [--realtime] [--no-ffmpeg]\n"
      "  --seconds N   recorded seconds (default 20)\n"
      "  --realtime    feed at capture pace and time each segment's delivery\n"
      "  --no-ffmpeg   skip the ffmpeg command-line comparison");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      // Text that is not a number, or a value of 0 or less, becomes 1 second.
      options.seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg == "--no-ffmpeg") {
      options.ffmpeg = false;
    } else {
      usage();
      return arg == "--help" ? 0 : 64;
    }
  }
  std::vector<std::shared_ptr<platform::MediaData>> frames;
  // The frames and audio are built before rssBefore is read, so that figure is the baseline of
  // test data alone.
  for (int i = 0; i < kDistinctFrames; ++i) frames.push_back(makeFrame(i));
  const auto audio = makeAudio();
  const long rssBefore = peakRssKiB(RUSAGE_SELF);

  const WriterRun run = runWriter(options, frames, audio);
  // Dividing by recorded seconds lets real-time and as-fast-as-possible runs be compared directly.
  const double perSecond = run.cpu / options.seconds;
  std::printf("recorded            %d s of %dx%d %d fps + %d Hz audio (%s)\n", options.seconds, kWidth, kHeight, kFps,
              kRate, options.realtime ? "real time" : "as fast as taken");
  std::printf("writer CPU          %.2f CPU-s, %.3f CPU-s per recorded s (wall %.2f s, %zu bytes out)\n", run.cpu,
              perSecond, run.wall, run.bytes);
  std::printf("peak RSS            %ld KiB (test frames alone: %ld KiB)\n", peakRssKiB(RUSAGE_SELF), rssBefore);
  std::printf("drops               %s\n", platform::processDrops().counts().describe().c_str());
  if (options.realtime && !run.latencies.empty()) {
    // The median is sorted[size / 2]. With 19 latencies that is index 9; with an even count it is
    // the upper of the two middle values.
    auto sorted = run.latencies;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "segment latency     median %.0f ms, max %.0f ms over %zu segments (after the append of the "
        "segment's last frame)\n",
        1000 * sorted[sorted.size() / 2], 1000 * sorted.back(), sorted.size());
  }
  if (options.ffmpeg) {
    const double cli = runFfmpeg(options, frames, audio);
    // A failed run returns -1 and is skipped, so no ratio is printed for it.
    if (cli > 0) {
      std::printf("ffmpeg CLI CPU      %.2f CPU-s, %.3f CPU-s per recorded s\n", cli, cli / options.seconds);
      // A ratio above 1 means the writer used more CPU than the ffmpeg command line for the same
      // take.
      std::printf("ratio writer/CLI    %.2f\n", run.cpu / cli);
    }
  }
  return 0;
}
