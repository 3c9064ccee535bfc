#include "platform/virtual/virtual_camera.h"

#include <algorithm>

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/thread_name.h"
#include "platform/media/host_clock.h"
#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/frame_rate.h"

namespace platform::virtual_capture {
namespace {

__extension__ typedef __int128 Wide;

constexpr std::int64_t kNanosecondsPerSecond = kHostTimescale;

// Used when the catalog gives the camera no frame rate at all.
constexpr double kFallbackFrameRate = 30.0;

std::vector<CaptureDeviceFormat> formatsOf(const VirtualCameraEntry& entry) {
  std::vector<CaptureDeviceFormat> formats;
  for (const VirtualCameraFormat& format : entry.formats) {
    CaptureDeviceFormat out;
    out.formatDescription = FormatDescription(VideoFormat{VideoDimensions{format.width, format.height}});
    for (const VirtualFrameRates& rates : format.frameRates) {
      out.videoSupportedFrameRateRanges.push_back(makeFrameRateRange(rates.minimum, rates.maximum));
    }
    formats.push_back(std::move(out));
  }
  return formats;
}

// A usable frame duration: positive and finite. The cap keeps a deadline
// in nanoseconds far from overflow; no camera waits years for a frame.
constexpr double kLongestFrameDurationSeconds = 1e6;
bool isUsableDuration(const MediaTime& t) {
  return t.isValid() && compare(t, MediaTime::zero()) > 0 && t.seconds() <= kLongestFrameDurationSeconds;
}

// The host-clock instant of slot `slot` of `duration`: slot k lies at
// k x duration, on the clock's own grid, so a slot that falls on a whole
// second is stamped exactly at it. Exact, so deadlines never drift.
std::int64_t slotTime(std::int64_t slot, const MediaTime& duration) {
  const Wide scaled = Wide{slot} * duration.value * kNanosecondsPerSecond;
  const Wide q = scaled / duration.timescale;
  return static_cast<std::int64_t>((scaled % duration.timescale < 0) ? q - 1 : q);
}

// The first slot of `duration` whose instant is at or after `nanoseconds`.
std::int64_t firstSlotAtOrAfter(std::int64_t nanoseconds, const MediaTime& duration) {
  const Wide period = Wide{duration.value} * kNanosecondsPerSecond;
  const Wide scaled = Wide{nanoseconds} * duration.timescale;
  Wide slot = scaled / period;
  if (slot * period < scaled) ++slot;
  return static_cast<std::int64_t>(slot);
}

std::int64_t floorSeconds(std::int64_t nanoseconds) {
  const std::int64_t q = nanoseconds / kNanosecondsPerSecond;
  return (nanoseconds % kNanosecondsPerSecond < 0) ? q - 1 : q;
}

}  // namespace

VirtualCamera::VirtualCamera(VirtualCameraEntry entry, std::string uniqueID)
    : entry_(std::move(entry)), uniqueID_(std::move(uniqueID)), formats_(formatsOf(entry_)) {}

VirtualCamera::~VirtualCamera() { thread_.stop(); }

std::optional<Error> VirtualCamera::lockForConfiguration() {
  if (entry_.refuseLock) return Error{"The camera '" + entry_.name + "' cannot be configured right now."};
  MutexLock lock(mutex_);
  locked_ = true;
  return std::nullopt;
}

void VirtualCamera::unlockForConfiguration() {
  MutexLock lock(mutex_);
  locked_ = false;
}

MediaTime VirtualCamera::activeVideoMinFrameDuration() const { return currentFrameDuration(); }

MediaTime VirtualCamera::activeVideoMaxFrameDuration() const {
  MutexLock lock(mutex_);
  if (activeMax_) return *activeMax_;
  return activeMin_ ? *activeMin_ : defaultFrameDuration(streamSize_);
}

void VirtualCamera::setActiveVideoMinFrameDuration(MediaTime duration) {
  MutexLock lock(mutex_);
  LENSMOOR_DCHECK(locked_);
  if (isUsableDuration(duration)) activeMin_ = duration;
}

void VirtualCamera::setActiveVideoMaxFrameDuration(MediaTime duration) {
  MutexLock lock(mutex_);
  LENSMOOR_DCHECK(locked_);
  if (isUsableDuration(duration)) activeMax_ = duration;
}

MediaTime VirtualCamera::currentFrameDuration() const {
  MutexLock lock(mutex_);
  return activeMin_ ? *activeMin_ : defaultFrameDuration(streamSize_);
}

MediaTime VirtualCamera::defaultFrameDuration(VideoDimensions size) const {
  // The shortest duration of the formats of the stream's size, else of any
  // format.
  std::optional<MediaTime> ofSize;
  std::optional<MediaTime> ofAny;
  for (const CaptureDeviceFormat& format : formats_) {
    const bool sameSize = format.formatDescription.dimensions() == size;
    for (const FrameRateRange& range : format.videoSupportedFrameRateRanges) {
      if (!range.minFrameDuration.isValid()) continue;
      if (!ofAny || range.minFrameDuration < *ofAny) ofAny = range.minFrameDuration;
      if (sameSize && (!ofSize || range.minFrameDuration < *ofSize)) ofSize = range.minFrameDuration;
    }
  }
  if (ofSize) return *ofSize;
  if (ofAny) return *ofAny;
  return frameDurationForRate(kFallbackFrameRate);
}

std::optional<Error> VirtualCamera::open() {
  if (entry_.failInput) return Error{"The camera '" + entry_.name + "' is not available."};
  return std::nullopt;
}

void VirtualCamera::startStreaming(const StreamConfiguration& configuration, SampleSink sink) {
  VideoDimensions size = configuration.videoSize;
  if (size.width <= 0 || size.height <= 0) size = VideoDimensions{1280, 720};
  {
    MutexLock lock(mutex_);
    streamSize_ = size;
  }
  thread_.start([this, size, sink = std::move(sink)](StreamThread::Run& thread) {
    setCurrentThreadName(entry_.name);
    stream(thread, size, sink);
  });
}

void VirtualCamera::stopStreaming() { thread_.stop(); }

void VirtualCamera::stream(StreamThread::Run& thread, VideoDimensions size, const SampleSink& sink) {
  const FormatDescription format(VideoFormat{size});
  MediaTime duration = currentFrameDuration();
  std::int64_t slot = firstSlotAtOrAfter(hostNanosecondsNow(), duration);
  std::int64_t previousStamp = slotTime(slot - 1, duration);
  for (std::uint64_t sequence = 0;; ++sequence) {
    if (entry_.stopAfterFrames > 0 && sequence >= entry_.stopAfterFrames) {
      thread.sleepUntilStopped();
      return;
    }
    // A sensor stamps the moment its exposure starts, which is the slot's
    // time, not when this thread got to run: a late wake-up must not make
    // frames bunch up in time.
    const std::int64_t stamp = slotTime(slot, duration);
    if (!thread.sleepUntil(stamp)) return;
    // The flash marks the first frame at or after each whole second.
    const bool flash = floorSeconds(previousStamp) < floorSeconds(stamp);
    const bool ready = entry_.notReadyEvery == 0 || (sequence + 1) % entry_.notReadyEvery != 0;
    SampleTimingInfo timing{duration, MediaTime::make(stamp, kHostTimescale), MediaTime::invalid()};
    std::shared_ptr<MediaData> data = pool_.acquire();
    drawPatternFrame(*data, size, sequence, flash);
    sink(SampleBuffer::create(std::move(data), format, timing, 1, ready));
    previousStamp = stamp;

    // A duration set meanwhile counts from the first slot of its own grid
    // after this frame.
    const MediaTime next = currentFrameDuration();
    if (compare(next, duration) != 0) {
      duration = next;
      slot = firstSlotAtOrAfter(stamp + 1, duration);
    } else {
      ++slot;
    }
    // Skip the slots already missed, as a sensor does.
    slot = std::max(slot, firstSlotAtOrAfter(hostNanosecondsNow(), duration) - 1);
  }
}

}  // namespace platform::virtual_capture
