/*
 * Tests the virtual microphone: it streams fixed 20 ms buffers of 16-bit samples whose stamps
 * count samples on the host clock, join without gaps, and carry the tone pattern at the absolute
 * sample index the stamp names. Other checks cover failInput, a lock with nothing to configure, an
 * empty format list, and the buffer length at another sample rate.
 */
#include "platform/virtual/virtual_microphone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/capture/capture_device_input.h"
#include "platform/media/host_clock.h"
#include "platform/virtual/tone_pattern.h"
#include "tests/platform/support/sample_collector.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

TEST(VirtualMicrophoneTest, DeliversContiguousBuffersOfTheToneOnTheHostClock) {
  // Setup: stereo at 48 kHz.
  VirtualMicrophoneEntry entry;
  entry.name = "Bench Microphone";
  entry.channels = 2;
  VirtualMicrophone device(entry, "mic-0");
  SampleCollector buffers;

  // Exercise: from a little before the start of a whole second until the
  // beep there is over, so that the buffers hold silence and the beep.
  const std::int64_t now = hostTimeNow().value;
  // Takes the next whole second of host time, or the one after if it is under 300 ms away, then
  // sleeps until 300 ms before it; e.g. at 5.9 s the target moves from 6 s to 7 s, and the sleep
  // lasts 0.8 s, so the stream opens on silence.
  std::int64_t beepStart = (now / 1'000'000'000 + 1) * 1'000'000'000;
  if (beepStart - now < 300'000'000) beepStart += 1'000'000'000;
  std::this_thread::sleep_for(std::chrono::nanoseconds(beepStart - now - 300'000'000));
  const MediaTime started = hostTimeNow();
  device.startStreaming({}, buffers.sink());
  // Waits one buffer at a time until one ends past beepStart + 150 ms, 50 ms after the 100 ms tone
  // is over.
  for (std::size_t n = 1;; ++n) {
    ASSERT_TRUE(buffers.waitFor(n));
    const SampleBufferRef last = buffers.buffers()[n - 1];
    const MediaTime beepOver = MediaTime::make(beepStart + 150'000'000, 1'000'000'000);
    if (add(last->presentationTimeStamp(), last->duration()) > beepOver) break;
  }
  const MediaTime stopped = hostTimeNow();
  device.stopStreaming();

  // Verification: 20 ms buffers whose stamps count samples on the host
  // clock, join without gaps, and carry the tone where the clock says.
  const auto all = buffers.buffers();
  int buffersWithTone = 0;
  // The first stamp may lie up to one sample before the start time, since stamps fall on whole
  // samples of 1/48000 s.
  EXPECT_GE(all[0]->presentationTimeStamp(), subtract(started, MediaTime::make(1, 48000)));
  EXPECT_LE(add(all.back()->presentationTimeStamp(), all.back()->duration()), stopped);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SampleBufferRef& buffer = all[i];
    // 960 samples at 48 kHz is 20 ms.
    ASSERT_EQ(buffer->numSamples(), 960);
    ASSERT_EQ(buffer->formatDescription(), FormatDescription(AudioFormat{48000, 2}));
    ASSERT_EQ(buffer->presentationTimeStamp().timescale, 48000);
    ASSERT_EQ(buffer->duration(), MediaTime::make(960, 48000));
    if (i > 0) {
      EXPECT_EQ(buffer->presentationTimeStamp(), add(all[i - 1]->presentationTimeStamp(), all[i - 1]->duration()));
    }
    std::vector<std::int16_t> samples(960 * 2);
    ASSERT_EQ(buffer->data().bytes.size(), samples.size() * sizeof(std::int16_t));
    std::memcpy(samples.data(), buffer->data().bytes.data(), buffer->data().bytes.size());
    const std::int64_t first = buffer->presentationTimeStamp().value;
    for (std::int64_t s = 0; s < 960; ++s) {
      // With timescale 48000 the stamp value is the absolute sample index, so each sample must
      // match the tone at that index on the host clock.
      ASSERT_EQ(samples[2 * s], toneSampleValue(first + s, 48000)) << "sample " << first + s;
      ASSERT_EQ(samples[2 * s + 1], samples[2 * s]);
    }
    buffersWithTone += std::any_of(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; }) ? 1 : 0;
  }
  // 100 ms of tone in 20 ms buffers, which need not line up with it.
  EXPECT_GE(buffersWithTone, 5);
  EXPECT_LE(buffersWithTone, 6);
  EXPECT_LT(buffersWithTone, static_cast<int>(all.size()));
}

TEST(VirtualMicrophoneTest, FailInputAndNothingToLock) {
  VirtualMicrophoneEntry entry;
  entry.name = "Broken";
  entry.failInput = true;
  auto device = std::make_shared<VirtualMicrophone>(entry, "mic-0");
  Error error;
  EXPECT_EQ(CaptureDeviceInput::create(device, &error), nullptr);
  EXPECT_FALSE(error.localizedDescription.empty());
  // The lock is granted even though there is nothing to configure.
  EXPECT_FALSE(device->lockForConfiguration());
  EXPECT_TRUE(device->formats().empty());
  EXPECT_EQ(device->mediaType(), MediaType::audio);
  entry.sampleRate = 44100;
  // 44100 Hz times 20 ms gives 882 samples per buffer.
  EXPECT_EQ(VirtualMicrophone(entry, "mic-1").framesPerBuffer(), 882);
}

}  // namespace
}  // namespace lensmoor::test
