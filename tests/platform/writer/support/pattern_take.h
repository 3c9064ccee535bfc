#pragma once

// A take as the virtual camera and microphone deliver it, fed to a writer as
// fast as it takes buffers: frames on the clock's grid that flash at each
// whole second, sound that beeps there (the devices' own pattern
// functions), both starting at a chosen instant of the host clock, handed
// over in delivery order and retimed by the first buffer's time as the
// recorder does.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/host_clock.h"
#include "platform/media/sample_buffer.h"
#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/tone_pattern.h"
#include "platform/writer/asset_writer.h"
#include "tests/platform/writer/support/writer_harness.h"

namespace lensmoor::test {

struct PatternTake {
  int seconds = 4;
  int fps = 10;
  int sampleRate = 48000;
  int channels = 1;
  // Where the take starts on the host clock.
  std::int64_t startNanoseconds = 1'234'567'891'011;
  int width = 320;
  int height = 240;
};

// False when an input stays full or refuses a buffer.
inline bool feedPatternTake(const PatternTake& take, platform::AssetWriterInput& video,
                            platform::AssetWriterInput& audio) {
  using platform::MediaTime;
  __extension__ typedef __int128 Wide;
  constexpr std::int64_t kSecond = platform::kHostTimescale;
  // The virtual microphone's buffers: 20 ms.
  constexpr int kBuffersPerSecond = 50;
  const std::int64_t rate = take.sampleRate;
  const std::int64_t samplesPerBuffer = std::max<std::int64_t>(1, rate / kBuffersPerSecond);
  const auto nanoseconds = [](std::int64_t count, std::int64_t perSecond) {
    return static_cast<std::int64_t>(Wide{count} * kSecond / perSecond);
  };
  // As the devices do: the first frame slot at or after the start, the
  // sample nearest to it; a frame is delivered at its slot, a buffer once
  // its last sample has passed.
  std::int64_t frame = (take.startNanoseconds * take.fps + kSecond - 1) / kSecond;
  std::int64_t sample = (take.startNanoseconds * rate + kSecond / 2) / kSecond;
  const std::int64_t end = take.startNanoseconds + std::int64_t{take.seconds} * kSecond;
  const platform::FormatDescription videoFormat(platform::VideoFormat{{take.width, take.height}});
  const platform::FormatDescription audioFormat(platform::AudioFormat{take.sampleRate, take.channels});
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(samplesPerBuffer * take.channels));
  std::optional<MediaTime> offset;  // the recorder's one session offset
  for (;;) {
    const std::int64_t frameAt = nanoseconds(frame, take.fps);
    const std::int64_t soundAt = nanoseconds(sample, rate);
    const std::int64_t soundDeliveredAt = nanoseconds(sample + samplesPerBuffer, rate);
    if (std::min(frameAt, soundDeliveredAt) >= end) return true;
    const bool isVideo = frameAt <= soundDeliveredAt;
    const MediaTime stamp = MediaTime::make(isVideo ? frameAt : soundAt, kSecond);
    if (!offset) offset = stamp;
    const MediaTime retimed = platform::subtract(stamp, *offset);
    auto data = std::make_shared<platform::MediaData>();
    platform::SampleBufferRef buffer;
    if (isVideo) {
      // The first frame of each whole second flashes.
      const bool flash = nanoseconds(frame - 1, take.fps) / kSecond < frameAt / kSecond;
      platform::virtual_capture::drawPatternFrame(*data, {take.width, take.height}, static_cast<std::uint64_t>(frame),
                                                  flash);
      buffer = platform::SampleBuffer::create(std::move(data), videoFormat,
                                              {MediaTime::make(1, take.fps), retimed, MediaTime::invalid()}, 1);
      ++frame;
    } else {
      platform::virtual_capture::fillToneFrames(pcm.data(), sample, samplesPerBuffer, take.sampleRate, take.channels);
      data->bytes.resize(pcm.size() * sizeof(std::int16_t));
      std::memcpy(data->bytes.data(), pcm.data(), data->bytes.size());
      buffer = platform::SampleBuffer::create(
          std::move(data), audioFormat,
          {MediaTime::make(samplesPerBuffer, take.sampleRate), retimed, MediaTime::invalid()}, samplesPerBuffer);
      sample += samplesPerBuffer;
    }
    if (!feed(isVideo ? video : audio, std::move(buffer))) return false;
  }
}

}  // namespace lensmoor::test
