#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/format_description.h"
#include "platform/media/media_time.h"

namespace platform {

struct SampleTimingInfo {
  MediaTime duration;
  MediaTime presentationTimeStamp;
  MediaTime decodeTimeStamp;
};

// The bytes of one buffer, immutable once made and shared between copies.
// Video: the planes of its pixel format (yuv420p three, nv12 two, yuyv422
// one) at planeOffset with planeStride bytes a row.
// Audio: interleaved s16 frames.
struct MediaData {
  std::vector<std::uint8_t> bytes;
  std::array<std::size_t, 3> planeOffset{};
  std::array<std::int32_t, 3> planeStride{};
};

class SampleBuffer;
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// One video frame or one run of audio frames with its timing. Immutable and
// shared: a retimed copy shares the media data, it never copies pixels.
// Thread-safe (immutable).
class SampleBuffer {
 public:
  static SampleBufferRef create(std::shared_ptr<const MediaData> data, FormatDescription format,
                                SampleTimingInfo timing, std::int64_t numSamples, bool dataReady = true);

  bool dataIsReady() const { return dataReady_; }
  MediaTime presentationTimeStamp() const { return timing_.presentationTimeStamp; }
  MediaTime duration() const { return timing_.duration; }
  const FormatDescription& formatDescription() const { return format_; }
  // Video: 1. Audio: the number of PCM frames.
  std::int64_t numSamples() const { return numSamples_; }
  const MediaData& data() const { return *data_; }
  const std::shared_ptr<const MediaData>& dataRef() const { return data_; }

  // Copies up to `entryCount` timing entries into `out` (this buffer has
  // one); `entriesNeeded` receives how many exist. Returns 0 (no error) or a
  // negative status when out is missing and entryCount > 0.
  int getSampleTimingInfoArray(int entryCount, SampleTimingInfo* out, int* entriesNeeded) const;
  // A copy with new timing and the same data. Nothing when the timing count
  // is not 1 (this buffer has exactly one entry).
  SampleBufferRef createCopyWithNewTiming(const SampleTimingInfo* timing, int count) const;

 private:
  SampleBuffer() = default;
  std::shared_ptr<const MediaData> data_;
  FormatDescription format_;
  SampleTimingInfo timing_;
  std::int64_t numSamples_ = 0;
  bool dataReady_ = true;
};

}  // namespace platform
