/*
 * Tests ALSA microphone capture against the PCM devices of the test configuration, which deliver a
 * steady tone. Collector is the sink: the capture thread adds each buffer with its arrival time
 * under a mutex and wakes the test thread, which waits for a count and then reads a copy. The
 * tests check 20 ms buffers stamped on the host clock without gaps, the tone's pitch and level,
 * recovery from an overrun that leaves a single gap, and that nothing arrives after stop and
 * capture can start again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/alsa/alsa_capture_backend.h"
#include "platform/media/host_clock.h"
#include "tests/platform/alsa/support/alsa_test_configuration.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::alsa;
namespace {

struct Received {
  SampleBufferRef buffer;
  // Host time at delivery, so a buffer's timestamp can be checked as not later than its arrival.
  MediaTime arrivedAt;
};

// Collects what a microphone delivers. Thread-safe: the capture thread adds,
// the test reads.
class Collector {
 public:
  // `stallOnBuffer` >= 0: that buffer's delivery blocks for `stall`.
  explicit Collector(int stallOnBuffer = -1, std::chrono::milliseconds stall = {})
      : stallOnBuffer_(stallOnBuffer), stall_(stall) {}

  // The sink captures this, so the collector must outlive streaming; each test stops streaming
  // before its collectors go out of scope.
  SampleSink sink() {
    return [this](SampleBufferRef buffer) {
      // Taken before the lock, so time spent waiting for the lock does not count as delivery
      // delay.
      const MediaTime now = hostTimeNow();
      int index = 0;
      {
        std::lock_guard lock(mutex_);
        received_.push_back({std::move(buffer), now});
        index = static_cast<int>(received_.size()) - 1;
        changed_.notify_all();
      }
      // Sleeps outside the lock, which holds only the capture thread while the test thread can
      // still wait and read.
      if (index == stallOnBuffer_) std::this_thread::sleep_for(stall_);
    };
  }

  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Returns false if fewer than count buffers arrive within 5 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int stallOnBuffer_;
  std::chrono::milliseconds stall_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// Converts to the host timescale so that timestamps and durations with different scales compare as
// plain integers.
std::int64_t nanoseconds(const MediaTime& t) { return t.convertScale(kHostTimescale).value; }

std::shared_ptr<AlsaMicrophone> microphoneNamed(AlsaCaptureBackend& backend, const std::string& pcmName) {
  for (const CaptureDeviceRef& device : backend.devices()) {
    // Yields null if the device with this ID is not an AlsaMicrophone, and the loop returns null
    // if no device has this ID.
    if (device->uniqueID() == pcmName) return std::dynamic_pointer_cast<AlsaMicrophone>(device);
  }
  return nullptr;
}

std::vector<std::int16_t> samplesOf(const SampleBuffer& buffer) {
  // Reads the bytes as native 16-bit samples; an odd trailing byte is dropped by the integer
  // division.
  std::vector<std::int16_t> samples(buffer.data().bytes.size() / sizeof(std::int16_t));
  std::memcpy(samples.data(), buffer.data().bytes.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

TEST(AlsaCapture, DeliversTheToneIn20MillisecondBuffersOnTheMonotonicClock) {
  struct Case {
    std::string pcm;
    AudioFormat format;
    double frequency;
  };
  // Setup
  useTestAlsaConfiguration();
  // Covers mono at 48 kHz with a 1000 Hz tone and stereo at 44.1 kHz with a 440 Hz tone.
  const Case cases[] = {{"lensmoor_tone", {48000, 1}, 1000}, {"lensmoor_tone_stereo", {44100, 2}, 440}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pcm);
    AlsaCaptureBackend backend;
    std::shared_ptr<AlsaMicrophone> microphone = microphoneNamed(backend, c.pcm);
    ASSERT_NE(microphone, nullptr);
    ASSERT_FALSE(microphone->open().has_value());
    Collector collector;
    const MediaTime startedAt = hostTimeNow();

    // Exercise: half a second.
    microphone->startStreaming(StreamConfiguration{}, collector.sink());
    // 25 buffers of 20 ms each make half a second.
    ASSERT_TRUE(collector.waitFor(25));
    microphone->stopStreaming();

    // Verification
    const std::vector<Received> received = collector.received();
    // For example 48000 / 50 = 960 frames, and 44100 / 50 = 882.
    const std::int64_t period = c.format.sampleRate / 50;  // 20 ms
    std::vector<std::int16_t> channel0;
    for (std::size_t i = 0; i < received.size(); ++i) {
      const SampleBuffer& buffer = *received[i].buffer;
      const AudioFormat* format = buffer.formatDescription().audio();
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(*format, c.format);
      EXPECT_EQ(buffer.numSamples(), period);
      // Frames times channels times 2 bytes per sample: in stereo, 882 × 2 × 2 = 3528 bytes.
      EXPECT_EQ(buffer.data().bytes.size(), static_cast<std::size_t>(period * c.format.channels) * 2);
      EXPECT_EQ(buffer.duration(), MediaTime::make(period, c.format.sampleRate));
      EXPECT_LE(buffer.presentationTimeStamp(), received[i].arrivedAt);
      if (i == 0) {
        EXPECT_GE(buffer.presentationTimeStamp(), startedAt);
      } else {
        const SampleBuffer& previous = *received[i - 1].buffer;
        // Each buffer must start exactly where the previous one ends.
        EXPECT_EQ(nanoseconds(buffer.presentationTimeStamp()),
                  nanoseconds(add(previous.presentationTimeStamp(), previous.duration())))
            << "buffer " << i << " follows the one before without a gap";
      }
      const std::vector<std::int16_t> samples = samplesOf(buffer);
      // Frames are interleaved, so every other channel of a frame must equal channel 0.
      for (std::size_t s = 0; s < samples.size(); s += static_cast<std::size_t>(c.format.channels)) {
        channel0.push_back(samples[s]);
        for (int ch = 1; ch < c.format.channels; ++ch) EXPECT_EQ(samples[s + static_cast<std::size_t>(ch)], samples[s]);
      }
    }
    // The tone: its pitch from the upward zero crossings, its level from the peak.
    int crossings = 0;
    // Each upward zero crossing marks one cycle, so a 1000 Hz tone over 0.5 s gives about 500,
    // within a 1% tolerance.
    for (std::size_t s = 1; s < channel0.size(); ++s) crossings += channel0[s - 1] < 0 && channel0[s] >= 0 ? 1 : 0;
    const double seconds = static_cast<double>(channel0.size()) / c.format.sampleRate;
    EXPECT_NEAR(crossings / seconds, c.frequency, c.frequency * 0.01);
    // A peak of 16384 is half of the 16-bit full scale, allowed to differ by 2.
    EXPECT_NEAR(*std::max_element(channel0.begin(), channel0.end()), 16384, 2);
    EXPECT_EQ(microphone->overrunCount(), 0u);
  }
}

TEST(AlsaCapture, AnOverrunIsRecoveredAndLeavesItsLostSpanAsAGap) {
  // Setup: the third buffer's delivery holds the capture thread for longer
  // than the half second the ring buffer keeps.
  useTestAlsaConfiguration();
  AlsaCaptureBackend backend;
  std::shared_ptr<AlsaMicrophone> microphone = microphoneNamed(backend, "lensmoor_tone");
  ASSERT_NE(microphone, nullptr);
  // Buffer index 2 is the third one, and its delivery holds the capture thread for 900 ms.
  Collector collector(2, std::chrono::milliseconds(900));
  // Exercise
  microphone->startStreaming(StreamConfiguration{}, collector.sink());
  ASSERT_TRUE(collector.waitFor(10));
  microphone->stopStreaming();

  // Verification: one gap, of about the stall (recovery drops what the ring
  // buffer held), time running on without gaps before and after it, and
  // the buffers after the gap stamped in real time.
  EXPECT_GE(microphone->overrunCount(), 1u);
  const std::vector<Received> received = collector.received();
  int gaps = 0;
  for (std::size_t i = 1; i < received.size(); ++i) {
    const SampleBuffer& previous = *received[i - 1].buffer;
    const std::int64_t gap = nanoseconds(received[i].buffer->presentationTimeStamp()) -
                             nanoseconds(add(previous.presentationTimeStamp(), previous.duration()));
    // Timestamps may jump forward but must never go back.
    EXPECT_GE(gap, 0) << "buffer " << i;
    if (gap != 0) {
      ++gaps;
      // The lost span must come to between 0.4 s and 1.1 s.
      EXPECT_GE(gap, 400'000'000) << "buffer " << i;
      EXPECT_LE(gap, 1'100'000'000) << "buffer " << i;
      const std::int64_t delay =
          nanoseconds(received[i].arrivedAt) - nanoseconds(received[i].buffer->presentationTimeStamp());
      EXPECT_GE(delay, 0);
      // The first buffer after recovery must arrive less than 100 ms after its timestamp.
      EXPECT_LT(delay, 100'000'000) << "stamped when its first sample was captured";
    }
  }
  EXPECT_EQ(gaps, 1);
}

TEST(AlsaCapture, AfterStopNothingArrivesAndItStartsAgain) {
  // Setup
  useTestAlsaConfiguration();
  AlsaCaptureBackend backend;
  std::shared_ptr<AlsaMicrophone> microphone = microphoneNamed(backend, "lensmoor_tone");
  ASSERT_NE(microphone, nullptr);
  Collector first;
  microphone->startStreaming(StreamConfiguration{}, first.sink());
  ASSERT_TRUE(first.waitFor(2));

  // Exercise
  microphone->stopStreaming();
  // The count at stop and the count 100 ms later must match, so no delivery happens after
  // stopStreaming returns.
  const std::size_t atStop = first.received().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t afterWait = first.received().size();
  Collector second;
  // The same microphone restarts with a new sink, so no buffers end up in the first collector.
  microphone->startStreaming(StreamConfiguration{}, second.sink());
  const bool restarted = second.waitFor(2);
  microphone->stopStreaming();

  // Verification
  EXPECT_EQ(afterWait, atStop);
  EXPECT_EQ(first.received().size(), atStop);
  EXPECT_TRUE(restarted);
  EXPECT_FALSE(microphone->isStreaming());
}

}  // namespace
}  // namespace lensmoor::test
