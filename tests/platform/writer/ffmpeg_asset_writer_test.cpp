// The FFmpeg asset writer end to end: synthetic camera frames and
// microphone audio in, segments out, checked with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/recommended_settings.h"
#include "tests/platform/writer/support/media_probe.h"
#include "tests/platform/writer/support/segment_collector.h"
#include "tests/platform/writer/support/synthetic_media.h"
#include "tests/platform/writer/support/writer_harness.h"

// libx264 leaks its parameter strings when it refuses to open (the odd-size
// case below); that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx264.so\n"; }

namespace lensmoor::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = 48000;
constexpr int kChunk = 1024;  // frames per microphone buffer

struct Script {
  int frames = 96;
  // Capture time of frame i.
  std::function<double(int)> frameTime = [](int i) { return i / 30.0; };
  bool audio = true;
  // Audio is not delivered in [holeFrom, holeTo).
  double holeFrom = -1;
  double holeTo = -1;
  double toneHz = 440;
  // The tone's phase at the first sample, in samples.
  std::int64_t tonePhase = 0;
  double toneAmplitude = 12000;
  platform::Settings audioSettings = lensmoor::test::audioSettings();
  double audioEnd = -1;  // default: to the end of the last frame
  // Added to each audio buffer's stamp (capture stamps wander).
  std::function<double(std::int64_t)> stampJitter = [](std::int64_t) { return 0.0; };
  double sessionStart = 0;
};

// Feeds the script through a started writer in capture order, finishes and
// waits for the completion.
void record(const Script& script, SegmentCollector& collector) {
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight),
                                 script.audio ? std::optional(script.audioSettings) : std::nullopt, false);
  w.writer->startWriting();
  w.writer->startSessionAtSourceTime(hostTime(script.sessionStart));
  const double end = script.audioEnd >= 0 ? script.audioEnd : script.frameTime(script.frames - 1) + 1.0 / 30;
  std::int64_t nextSample = 0;
  for (int i = 0; i < script.frames; ++i) {
    const double t = script.frameTime(i);
    ASSERT_TRUE(feed(*w.video, videoFrame(kWidth, kHeight, i, t)));
    while (script.audio && static_cast<double>(nextSample) / kRate <= t + 1.0 / 30 &&
           static_cast<double>(nextSample) / kRate < end) {
      const double at = static_cast<double>(nextSample) / kRate;
      if (!(at >= script.holeFrom && at < script.holeTo)) {
        ASSERT_TRUE(feed(*w.audio, audioBuffer(kRate, 1, script.tonePhase + nextSample, kChunk, script.toneHz,
                                               at + script.stampJitter(nextSample / kChunk), script.toneAmplitude)));
      }
      nextSample += kChunk;
    }
  }
  w.writer->finishWriting(collector.completion());
  ASSERT_TRUE(collector.waitForCompletion());
  EXPECT_EQ(w.writer->status(), platform::AssetWriterStatus::completed);
}

std::vector<std::uint8_t> initPlus(const std::vector<Segment>& segments, std::size_t index) {
  std::vector<std::uint8_t> bytes = segments.front().bytes;
  bytes.insert(bytes.end(), segments[index].bytes.begin(), segments[index].bytes.end());
  return bytes;
}

TEST(FfmpegAssetWriterTest, RecordingIsOneValidFragmentedFileOfOneSecondSegments) {
  // Setup: 3.2 s of 30 fps video with audio.
  SegmentCollector collector;
  Script script;

  // Exercise
  record(script, collector);

  // Verification: an initialization segment, then media segments.
  const auto segments = collector.segments();
  ASSERT_GE(segments.size(), 5u);
  EXPECT_EQ(segments.front().type, 1);
  EXPECT_EQ(topLevelBoxes(segments.front().bytes), (std::vector<std::string>{"ftyp", "moov"}));
  for (std::size_t i = 1; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].type, 2);
    EXPECT_EQ(topLevelBoxes(segments[i].bytes), (std::vector<std::string>{"moof", "mdat"})) << "segment " << i;
  }
  // The whole decodes cleanly, every frame there, audio as long as video.
  const auto all = collector.concatenated();
  TempFile file(all);
  EXPECT_EQ(decodeErrors(file.path()), "");
  const auto packets = probePackets(file.path());
  double videoEnd = 0;
  double audioEnd = 0;
  int videoFrames = 0;
  for (const auto& p : packets) {
    (p.video ? videoEnd : audioEnd) = std::max(p.video ? videoEnd : audioEnd, p.pts + p.duration);
    videoFrames += p.video ? 1 : 0;
  }
  EXPECT_EQ(videoFrames, script.frames);
  EXPECT_NEAR(videoEnd, script.frames / 30.0, 0.001);
  EXPECT_NEAR(audioEnd, videoEnd, 0.050);
  // Each media segment starts with a key frame and lasts a second, plus or
  // minus a frame; the last may be shorter.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const auto bytes = initPlus(segments, i);
    TempFile one(bytes);
    std::vector<ProbedPacket> video;
    for (const auto& p : probePackets(one.path())) {
      if (p.video) video.push_back(p);
    }
    ASSERT_FALSE(video.empty()) << "segment " << i;
    EXPECT_TRUE(video.front().key) << "segment " << i;
    const double length = video.back().pts + video.back().duration - video.front().pts;
    if (i + 1 < segments.size()) {
      EXPECT_NEAR(length, 1.0, 1.0 / 30 + 0.001) << "segment " << i;
    } else {
      EXPECT_LE(length, 1.0 + 1.0 / 30 + 0.001);
    }
  }
}

// Root mean square of the samples in [from, to) seconds.
double loudness(const std::vector<std::int16_t>& samples, double from, double to) {
  const auto begin = static_cast<std::size_t>(from * kRate);
  const auto end = std::min(samples.size(), static_cast<std::size_t>(to * kRate));
  double sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0;
}

// The first 5 ms window at or after `from` whose loudness crosses half the
// tone's (rising or falling).
double crossing(const std::vector<std::int16_t>& samples, double from, bool rising) {
  constexpr double kWindow = 0.005;
  const double half = 12000 / std::sqrt(2.0) / 2;
  for (double t = from; t + kWindow < static_cast<double>(samples.size()) / kRate; t += kWindow) {
    if ((loudness(samples, t, t + kWindow) > half) == rising) return t;
  }
  return -1;
}

TEST(FfmpegAssetWriterTest, HoleInAudioBecomesSilenceAndLaterAudioKeepsItsTime) {
  // Setup: a 440 Hz tone for 5 s with no audio delivered for two seconds,
  // stamps wandering by up to 4 ms (jitter that must not move the track).
  SegmentCollector collector;
  Script script;
  script.frames = 150;
  script.holeFrom = 1.5;
  script.holeTo = 3.5;
  script.stampJitter = [](std::int64_t n) { return ((n * 7) % 9 - 4) / 1000.0; };
  // The hole covers whole buffers: from the first one at or after 1.5 s to
  // the first one at or after 3.5 s.
  const double silenceFrom = std::ceil(1.5 * kRate / kChunk) * kChunk / kRate;
  const double silenceTo = std::ceil(3.5 * kRate / kChunk) * kChunk / kRate;

  // Exercise
  record(script, collector);

  // Verification: the tone stops and starts again where it was captured,
  // not packed against the audio before the hole.
  const auto all = collector.concatenated();
  TempFile file(all);
  EXPECT_EQ(decodeErrors(file.path()), "");
  const auto samples = decodeAudio(file.path(), kRate);
  ASSERT_GT(samples.size(), static_cast<std::size_t>(4.5 * kRate));
  EXPECT_NEAR(crossing(samples, 0.5, false), silenceFrom, 0.025);
  EXPECT_NEAR(crossing(samples, silenceFrom + 0.1, true), silenceTo, 0.025);
  EXPECT_LT(loudness(samples, 2.0, 3.0), 100);
  EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, 5.0, 0.050);
}

TEST(FfmpegAssetWriterTest, ASteadyToneStaysSteadyAtTheRecommendedBitRate) {
  // A loud pure tone is the hardest steady sound for FFmpeg's AAC encoder: at
  // too low a rate it now and then puts a burst of a frame or two into it,
  // depending on how the tone's phase meets the encoder's frames.
  struct Case {
    double amplitude;
    std::int64_t phase;  // in samples
  } cases[] = {{16384, 0}, {16384, 24}, {29000, 0}, {29000, 27}, {29000, 42}};
  for (const Case& c : cases) {
    // Setup
    SegmentCollector collector;
    Script script;
    script.frames = 75;
    script.toneHz = 1000;
    script.toneAmplitude = c.amplitude;
    script.tonePhase = c.phase;
    script.audioSettings = platform::recommendedAudioSettings(platform::AudioFormat{kRate, 1});

    // Exercise
    record(script, collector);

    // Verification: every 50 ms is as loud as the tone (a tenth of a second
    // spared at each end for the encoder's edges).
    const auto all = collector.concatenated();
    TempFile file(all);
    const auto samples = decodeAudio(file.path(), kRate);
    const double tone = c.amplitude / std::sqrt(2.0);
    const double length = static_cast<double>(samples.size()) / kRate;
    ASSERT_GT(length, 2.0) << "phase " << c.phase;
    for (double t = 0.1; t + 0.15 <= length; t += 0.05) {
      EXPECT_NEAR(loudness(samples, t, t + 0.05), tone, tone * 0.1)
          << "amplitude " << c.amplitude << ", phase " << c.phase << ", at " << t << " s";
    }
  }
}

TEST(FfmpegAssetWriterTest, VideoKeepsVariableCaptureTimingAndDropsFramesBeforeTheSession) {
  // Setup: frames 25 ms and 45 ms apart, starting before the session start.
  SegmentCollector collector;
  Script script;
  script.audio = false;
  script.frames = 60;
  script.sessionStart = 0.3;
  script.frameTime = [](int i) { return (i / 2) * 0.070 + (i % 2) * 0.025; };
  std::vector<double> kept;
  for (int i = 0; i < script.frames; ++i) {
    if (script.frameTime(i) >= script.sessionStart) kept.push_back(script.frameTime(i));
  }

  // Exercise
  record(script, collector);

  // Verification: exactly the frames from the session start on, with their
  // capture intervals.
  const auto all = collector.concatenated();
  TempFile file(all);
  // ffmpeg's null output would otherwise retime the frames to a guessed
  // constant rate and complain about its own collisions.
  EXPECT_EQ(decodeErrors(file.path(), "-enc_time_base -1 -fps_mode passthrough"), "");
  std::vector<double> pts;
  for (const auto& p : probePackets(file.path())) pts.push_back(p.pts);
  ASSERT_EQ(pts.size(), kept.size());
  for (std::size_t i = 1; i < pts.size(); ++i) {
    EXPECT_NEAR(pts[i] - pts[0], kept[i] - kept[0], 0.00002) << "frame " << i;
  }
}

// Holds the writer's thread in each delivery until opened.
class DeliveryGate {
 public:
  explicit DeliveryGate(SegmentCollector& collector) {
    mutex_.lock();
    collector.setOnSegment([this] {
      mutex_.lock();
      mutex_.unlock();
    });
  }
  void open() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

TEST(FfmpegAssetWriterTest, InputIsNotReadyWhileItsBacklogIsFull) {
  // Setup: the writer's thread is held in its first delivery (the
  // initialization segment, made with the first frame), so nothing more
  // leaves the backlogs.
  SegmentCollector collector;
  DeliveryGate gate(collector);
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings(), false);
  const bool readyBeforeStart = w.video->isReadyForMoreMediaData();
  w.writer->startWriting();
  w.writer->startSessionAtSourceTime(platform::MediaTime::zero());
  ASSERT_TRUE(w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, 0, 0.0)));
  ASSERT_TRUE(collector.waitForSegments(1));

  // Exercise: fill both backlogs.
  int videoTaken = 1;
  while (w.video->isReadyForMoreMediaData() && videoTaken < 100) {
    EXPECT_TRUE(w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, videoTaken, videoTaken / 30.0)));
    ++videoTaken;
  }
  int audioTaken = 0;
  while (w.audio->isReadyForMoreMediaData() && audioTaken < 1000) {
    EXPECT_TRUE(w.audio->appendSampleBuffer(
        audioBuffer(kRate, 1, audioTaken * kChunk, kChunk, 440, audioTaken * kChunk / double(kRate))));
    ++audioTaken;
  }
  const bool videoRefused = !w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, 99, 5.0));
  const bool audioRefused = !w.audio->appendSampleBuffer(audioBuffer(kRate, 1, 0, kChunk, 440, 5.0));
  gate.open();
  w.writer->finishWriting(collector.completion());

  // Verification: a small backlog, then not ready and refused; what was
  // taken is written.
  EXPECT_FALSE(readyBeforeStart);
  EXPECT_GT(videoTaken, 1);
  EXPECT_LT(videoTaken, 100);
  EXPECT_GT(audioTaken, 1);
  EXPECT_LT(audioTaken, 1000);
  EXPECT_TRUE(videoRefused);
  EXPECT_TRUE(audioRefused);
  ASSERT_TRUE(collector.waitForCompletion());
  TempFile file(collector.concatenated());
  int frames = 0;
  for (const auto& p : probePackets(file.path())) frames += p.video ? 1 : 0;
  EXPECT_EQ(frames, videoTaken);
}

TEST(FfmpegAssetWriterTest, FramesAppendedRightAfterTheStartWaitForTheEncodersAndAreAllWritten) {
  // Setup
  SegmentCollector collector;
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings(), false);

  // Exercise: the start returns before the encoders are open; a capture
  // queue appends at once, without waiting for readiness, as many frames as
  // the backlog holds.
  const bool started = w.writer->startWriting();
  w.writer->startSessionAtSourceTime(platform::MediaTime::zero());
  const bool writingAtOnce = w.writer->status() == platform::AssetWriterStatus::writing;
  int taken = 0;
  while (taken < 100 && w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, taken, taken / 30.0))) ++taken;
  w.writer->finishWriting(collector.completion());
  ASSERT_TRUE(collector.waitForCompletion());

  // Verification: every frame taken is in the file, the first one first.
  EXPECT_TRUE(started);
  EXPECT_TRUE(writingAtOnce);
  EXPECT_GE(taken, 8);
  EXPECT_EQ(w.writer->status(), platform::AssetWriterStatus::completed);
  TempFile file(collector.concatenated());
  std::vector<double> videoPts;
  for (const auto& p : probePackets(file.path())) {
    if (p.video) videoPts.push_back(p.pts);
  }
  ASSERT_EQ(videoPts.size(), static_cast<std::size_t>(taken));
  EXPECT_NEAR(videoPts.front(), 0.0, 1e-4);
}

TEST(FfmpegAssetWriterTest, AFinishingWritersInputsTakeNothingMoreYetStillReportRoom) {
  // Setup: the writer's thread is held in its first delivery (the
  // initialization segment, which the first frame brings), so the finish
  // stays under way.
  SegmentCollector collector;
  DeliveryGate gate(collector);
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings());
  ASSERT_TRUE(w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, 0, 0.0)));
  ASSERT_TRUE(collector.waitForSegments(1));

  // Exercise: a capture queue that raced the stop asks after the request.
  w.writer->finishWriting(collector.completion());
  const bool videoReady = w.video->isReadyForMoreMediaData();
  const bool audioReady = w.audio->isReadyForMoreMediaData();
  const bool videoTaken = w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, 1, 1 / 30.0));
  gate.open();
  ASSERT_TRUE(collector.waitForCompletion());

  // Verification: room, not "cannot keep up"; nothing taken; not ready once
  // done.
  EXPECT_TRUE(videoReady);
  EXPECT_TRUE(audioReady);
  EXPECT_FALSE(videoTaken);
  EXPECT_FALSE(w.video->isReadyForMoreMediaData());
  TempFile file(collector.concatenated());
  int frames = 0;
  for (const auto& p : probePackets(file.path())) frames += p.video ? 1 : 0;
  EXPECT_EQ(frames, 1);
}

TEST(FfmpegAssetWriterTest, FinishDeliversEverythingThenCallsTheCompletionOnceOnTheWritersThread) {
  // Setup
  SegmentCollector collector;
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), audioSettings());
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(feed(*w.video, videoFrame(kWidth, kHeight, i, i / 30.0)));
  int secondCompletionCalls = 0;

  // Exercise: finish twice; appends after the request are refused.
  w.writer->finishWriting(collector.completion());
  w.writer->finishWriting([&] { ++secondCompletionCalls; });
  const bool appendedAfterFinish = w.video->appendSampleBuffer(videoFrame(kWidth, kHeight, 41, 41 / 30.0));
  ASSERT_TRUE(collector.waitForCompletion());
  w.writer.reset();

  // Verification
  const auto segments = collector.segments();
  EXPECT_EQ(collector.completions(), 1);
  EXPECT_EQ(secondCompletionCalls, 0);
  EXPECT_EQ(collector.deliveriesAfterCompletion(), 0);
  EXPECT_FALSE(appendedAfterFinish);
  ASSERT_EQ(segments.size(), 3u);  // init, 1 s, the last 1/3 s
  EXPECT_NE(collector.completionThread(), std::this_thread::get_id());
  for (const auto& segment : segments) EXPECT_NE(segment.thread, std::this_thread::get_id());
}

struct FailureCase {
  const char* name;
  platform::Settings video;
  std::optional<platform::Settings> audio;
  // Settings are read by startWriting itself; the encoders open later, on
  // the writer's thread, so their refusal fails a writer that had started.
  bool refusedByStart;
  const char* reason;
};

TEST(FfmpegAssetWriterTest, SettingsTheEncodersCannotTakeFailTheWriterWithAReason) {
  platform::Settings noWidth = videoSettings(kWidth, kHeight);
  noWidth.erase(platform::kVideoWidthKey);
  const std::vector<FailureCase> cases = {
      {"no width", noWidth, std::nullopt, true, "AVVideoWidthKey is missing"},
      {"huge", videoSettings(100000, 100000), std::nullopt, true, "AVVideoWidthKey is out of range"},
      {"odd size", videoSettings(1281, 721), std::nullopt, false,
       "video encoder libx264 could not be opened for 1281x721"},
      {"odd rate", videoSettings(kWidth, kHeight), audioSettings(12345), false,
       "audio encoder aac could not be opened"},
  };
  for (const auto& c : cases) {
    // Setup
    SegmentCollector collector;
    WriterUnderTest w = makeWriter(collector, c.video, c.audio, false);

    // Exercise
    const bool started = w.writer->startWriting();
    w.writer->finishWriting(collector.completion());
    ASSERT_TRUE(collector.waitForCompletion()) << c.name;

    // Verification
    EXPECT_EQ(started, !c.refusedByStart) << c.name;
    EXPECT_EQ(w.writer->status(), platform::AssetWriterStatus::failed) << c.name;
    ASSERT_TRUE(w.writer->error().has_value()) << c.name;
    EXPECT_NE(w.writer->error()->localizedDescription.find(c.reason), std::string::npos)
        << c.name << ": " << w.writer->error()->localizedDescription;
    EXPECT_FALSE(w.video->isReadyForMoreMediaData()) << c.name;
    EXPECT_EQ(collector.completions(), 1) << c.name;
    EXPECT_TRUE(collector.segments().empty()) << c.name;
  }
}

TEST(FfmpegAssetWriterTest, MalformedFrameFailsTheWriterWhileRecording) {
  // Setup: a frame whose bytes are shorter than its planes.
  SegmentCollector collector;
  WriterUnderTest w = makeWriter(collector, videoSettings(kWidth, kHeight), std::nullopt);
  ASSERT_TRUE(feed(*w.video, videoFrame(kWidth, kHeight, 0, 0.0)));
  auto data = std::make_shared<platform::MediaData>(videoFrame(kWidth, kHeight, 1, 0.0)->data());
  data->bytes.resize(1000);
  auto shortFrame =
      platform::SampleBuffer::create(data, platform::FormatDescription(platform::VideoFormat{{kWidth, kHeight}}),
                                     {hostTime(1.0 / 30), hostTime(1.0 / 30), platform::MediaTime::invalid()}, 1);

  // Exercise
  ASSERT_TRUE(feed(*w.video, shortFrame));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (w.writer->status() != platform::AssetWriterStatus::failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  w.writer->finishWriting(collector.completion());

  // Verification
  EXPECT_EQ(w.writer->status(), platform::AssetWriterStatus::failed);
  ASSERT_TRUE(w.writer->error().has_value());
  EXPECT_NE(w.writer->error()->localizedDescription.find("video sample buffer is shorter than its 320x240 planes"),
            std::string::npos);
  EXPECT_FALSE(w.video->isReadyForMoreMediaData());
  ASSERT_TRUE(collector.waitForCompletion());
  EXPECT_EQ(collector.completions(), 1);
}

}  // namespace
}  // namespace lensmoor::test
