/*
 * Simulates a microphone from its catalog entry. open fails only when the entry asks for it, and
 * startStreaming runs stream on the device's StreamThread. stream sleeps until the last sample of
 * each 20 ms buffer has passed on the host clock, fills the buffer with the tone pattern and hands
 * it to the sink. Sample positions start at the host clock's current sample and advance by exactly
 * one buffer per pass, so the time stamps join without gaps. stopStreaming and the destructor both
 * stop the thread, and the loop returns once sleepUntil reports the stop.
 */
#include "platform/virtual/virtual_microphone.h"

#include <algorithm>
#include <cstring>

#include "platform/dispatch/thread_name.h"
#include "platform/media/host_clock.h"
#include "platform/virtual/tone_pattern.h"

namespace platform::virtual_capture {
namespace {

// 128-bit arithmetic, so host nanoseconds times the sample rate cannot overflow before the
// division.
__extension__ typedef __int128 Wide;

// 20 ms a buffer: short enough for prompt delivery, long enough that a
// buffer is not mostly overhead.
constexpr std::int64_t kBuffersPerSecond = 50;

}  // namespace

VirtualMicrophone::VirtualMicrophone(VirtualMicrophoneEntry entry, std::string uniqueID)
    : entry_(std::move(entry)), uniqueID_(std::move(uniqueID)) {}

VirtualMicrophone::~VirtualMicrophone() { thread_.stop(); }

std::optional<Error> VirtualMicrophone::open() {
  if (entry_.failInput) return Error{"The microphone '" + entry_.name + "' is not available."};
  return std::nullopt;
}

std::int64_t VirtualMicrophone::framesPerBuffer() const {
  // Rounds to the nearest frame: 48000 Hz gives (48000 + 25) / 50 = 960 frames, and 44100 Hz gives
  // 882. A rate below 25 would give 0, which the max raises to 1.
  return std::max<std::int64_t>(1, (entry_.sampleRate + kBuffersPerSecond / 2) / kBuffersPerSecond);
}

void VirtualMicrophone::startStreaming(const StreamConfiguration& /*configuration*/, SampleSink sink) {
  thread_.start([this, sink = std::move(sink)](StreamThread::Run& thread) {
    setCurrentThreadName(entry_.name);
    stream(thread, sink);
  });
}

void VirtualMicrophone::stopStreaming() { thread_.stop(); }

void VirtualMicrophone::stream(StreamThread::Run& thread, const SampleSink& sink) const {
  const std::int32_t rate = entry_.sampleRate;
  const std::int32_t channels = entry_.channels;
  const std::int64_t frames = framesPerBuffer();
  const FormatDescription format(AudioFormat{rate, channels});
  // The sample of the host clock that is nearest to now.
  const std::int64_t firstSample =
      static_cast<std::int64_t>((Wide{hostNanosecondsNow()} * rate + kHostTimescale / 2) / kHostTimescale);
  std::vector<std::int16_t> samples;
  for (std::int64_t sample = firstSample;; sample += frames) {
    // A buffer is complete once the instant of its last sample has passed.
    const Wide end = Wide{sample + frames} * kHostTimescale;
    // Ceiling division: the deadline is the first host tick at or after the last sample's instant,
    // so a buffer is never delivered before its samples exist.
    const auto deadline = static_cast<std::int64_t>((end + rate - 1) / rate);
    // False means the thread was asked to stop, and returning ends the stream.
    if (!thread.sleepUntil(deadline)) return;
    samples.resize(static_cast<std::size_t>(frames * channels));
    fillToneFrames(samples.data(), sample, frames, rate, channels);
    auto data = std::make_shared<MediaData>();
    data->bytes.resize(samples.size() * sizeof(std::int16_t));
    std::memcpy(data->bytes.data(), samples.data(), data->bytes.size());
    // One interleaved plane whose stride is a whole frame: 2 channels of 16-bit samples give 4
    // bytes.
    data->planeStride = {static_cast<std::int32_t>(channels * sizeof(std::int16_t)), 0, 0};
    // Duration and presentation time are both counted in the sample-rate timescale, and the decode
    // time is left invalid.
    const SampleTimingInfo timing{MediaTime::make(frames, rate), MediaTime::make(sample, rate), MediaTime::invalid()};
    sink(SampleBuffer::create(std::move(data), format, timing, frames));
  }
}

}  // namespace platform::virtual_capture
