/*
 * Checks three rules of the ALSA capture backend that need no device: which PCM hints count as
 * microphones and what they are called, how many channels a capture records, and how
 * CaptureTimeline turns measured read times into stamps. The timeline tests pass host times as
 * nanosecond integers and turn each returned MediaTime back into nanoseconds, so every expectation
 * is plain millisecond arithmetic on a fixed start.
 */
#include <gtest/gtest.h>

#include "platform/alsa/capture_timeline.h"
#include "platform/alsa/pcm_capture_setup.h"
#include "platform/alsa/pcm_hint.h"
#include "platform/media/host_clock.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::alsa;
namespace {

// The table shows the rules: an "Output" IOID is not capture, a missing IOID is, and the "null"
// PCM is refused even without one; the name is the description's first line, or the PCM name when
// the description is absent or its first line is empty.
TEST(PcmHint, MicrophonesAreCapturePcmsNamedByTheFirstLineOfTheirDescription) {
  struct Case {
    PcmHint hint;
    bool capture;
    std::string name;
  };
  // Setup
  const Case cases[] = {
      {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device", std::nullopt},
       true,
       "HDA Intel PCH, ALC3246 Analog"},
      {{"dsnoop:CARD=PCH", "HDA Intel PCH\nDirect sample snooping device", std::string("Input")},
       true,
       "HDA Intel PCH"},
      {{"dmix:CARD=PCH", "HDA Intel PCH\nDirect sample mixing device", std::string("Output")}, false, "HDA Intel PCH"},
      {{"usbmic", std::nullopt, std::nullopt}, true, "usbmic"},
      {{"blank", std::string("\nsecond line only"), std::nullopt}, true, "blank"},
      {{"null", "Discard all samples (playback) or generate zero samples (capture)", std::nullopt},
       false,
       "Discard all samples (playback) or generate zero samples (capture)"},
  };
  for (const Case& c : cases) {
    // Exercise and verification
    EXPECT_EQ(mayCapture(c.hint), c.capture) << c.hint.name;
    EXPECT_EQ(microphoneName(c.hint), c.name) << c.hint.name;
  }
}

// The argument is the fewest channels the PCM takes; a reported zero still records one channel.
TEST(PcmCaptureSetup, RecordsTheFewestChannelsThePcmTakes) {
  EXPECT_EQ(chooseChannels(0), 1u);
  EXPECT_EQ(chooseChannels(1), 1u);
  EXPECT_EQ(chooseChannels(2), 2u);
}

// Nanoseconds per millisecond, the unit the stamps are compared in.
constexpr std::int64_t kMillisecond = 1'000'000;

// Rescales a stamp to kHostTimescale and keeps its integer value, which these tests read as
// nanoseconds.
std::int64_t nanoseconds(const MediaTime& t) { return t.convertScale(kHostTimescale).value; }

TEST(CaptureTimeline, ReadsFollowEachOtherDespiteJitter) {
  // Setup: 20 ms reads at 48 kHz whose measured times wobble by 3 ms.
  CaptureTimeline timeline(48000, 40 * kMillisecond);
  const std::int64_t start = 5'000 * kMillisecond;
  // Offsets in milliseconds, each inside the 40 ms tolerance given to the timeline.
  const std::int64_t jitter[] = {0, 3, -3, 2, -1};
  // Exercise
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < 5; ++i) {
    // 960 frames at 48 kHz last 20 ms, so read i is expected at start + 20·i ms; read 1 is
    // measured at +23 ms yet stamped at +20 ms.
    stamps.push_back(nanoseconds(timeline.stamp(start + (20 * i + jitter[i]) * kMillisecond, 960)));
  }
  // Verification
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stamps[static_cast<std::size_t>(i)], start + 20 * i * kMillisecond);
}

TEST(CaptureTimeline, MeasuredTimeTakesOverBeyondTheToleranceAndAfterALoss) {
  // Setup
  CaptureTimeline timeline(48000, 40 * kMillisecond);
  const std::int64_t start = 5'000 * kMillisecond;
  timeline.stamp(start, 960);
  // Exercise and verification: 100 ms late is no jitter.
  EXPECT_EQ(nanoseconds(timeline.stamp(start + 120 * kMillisecond, 960)), start + 120 * kMillisecond);
  // Predicted 120 + 20 = 140 ms, measured 141 ms: within tolerance, so the prediction stands.
  EXPECT_EQ(nanoseconds(timeline.stamp(start + 141 * kMillisecond, 960)), start + 140 * kMillisecond);
  // An overrun: even a small difference is real.
  timeline.markDiscontinuity();
  // Predicted 160 ms, measured 165 ms; only 5 ms apart, but after the marked discontinuity the
  // measurement is taken.
  EXPECT_EQ(nanoseconds(timeline.stamp(start + 165 * kMillisecond, 960)), start + 165 * kMillisecond);
}

TEST(CaptureTimeline, CountsSamplesExactlyOverLongTakes) {
  // Setup: 44.1 kHz periods of 441 frames (10 ms) for ten hours.
  CaptureTimeline timeline(44100, 40 * kMillisecond);
  const std::int64_t start = 1'000 * kMillisecond;
  timeline.stamp(start, 441);
  // Ten hours at 100 reads a second: 3,600,000 reads of exactly 10 ms each (441 frames at 44.1
  // kHz).
  const std::int64_t reads = 10LL * 3600 * 100;
  MediaTime last;
  // Exercise
  for (std::int64_t i = 1; i < reads; ++i) last = timeline.stamp(start + i * 10 * kMillisecond, 441);
  // Verification
  EXPECT_EQ(nanoseconds(last), start + (reads - 1) * 10 * kMillisecond);
}

}  // namespace
}  // namespace lensmoor::test
