#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/media/format_description.h"
#include "platform/media/media_time.h"
#include "platform/media/sample_buffer.h"

namespace platform {

enum class DeviceType { externalUnknown, builtInWideAngleCamera, builtInMicrophone };
enum class DevicePosition { unspecified = 0 };

struct FrameRateRange {
  double minFrameRate = 0;
  double maxFrameRate = 0;
  MediaTime minFrameDuration;  // 1 / maxFrameRate
  MediaTime maxFrameDuration;  // 1 / minFrameRate
};

struct CaptureDeviceFormat {
  FormatDescription formatDescription;
  std::vector<FrameRateRange> videoSupportedFrameRateRanges;
};

// What the session asks of a device it starts.
struct StreamConfiguration {
  VideoDimensions videoSize;  // cameras: the session preset's size
  // Whether a buffer made now would reach someone who keeps it. A device may
  // then leave it unmade (no copy, no decode); the one who answers counts
  // the drop. Empty: always wanted. Called on the device's thread.
  std::function<bool()> buffersWanted = nullptr;
};

// Called by a streaming device for every buffer, on the device's own thread.
using SampleSink = std::function<void(SampleBufferRef)>;

// A camera or a microphone. A backend (virtual catalog, V4L2, ALSA) is one
// implementation of this interface; everything above it is shared.
// Thread-safe: configuration comes from the main thread or the command loop
// while the device's own thread streams.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  virtual std::string localizedName() const = 0;
  virtual std::string uniqueID() const = 0;
  virtual DeviceType deviceType() const = 0;
  virtual MediaType mediaType() const = 0;
  // Cameras: capture formats in the device's order. Microphones: none.
  virtual std::vector<CaptureDeviceFormat> formats() const = 0;
  // Microphones: what their buffers carry (also sizes the recommended
  // audio settings).
  virtual AudioFormat audioFormat() const = 0;

  // Configuration: lock, set, unlock. Nothing on success.
  virtual std::optional<Error> lockForConfiguration() = 0;
  virtual void unlockForConfiguration() = 0;
  virtual MediaTime activeVideoMinFrameDuration() const = 0;
  virtual MediaTime activeVideoMaxFrameDuration() const = 0;
  virtual void setActiveVideoMinFrameDuration(MediaTime duration) = 0;
  virtual void setActiveVideoMaxFrameDuration(MediaTime duration) = 0;

  // Backend side, used by device inputs and the session.
  // Makes the device usable as an input (opens it); an error when it cannot.
  virtual std::optional<Error> open() = 0;
  // Starts delivering buffers to `sink` until stopStreaming returns. Calling
  // it again replaces the sink and configuration.
  virtual void startStreaming(const StreamConfiguration& configuration, SampleSink sink) = 0;
  // Returns once `sink` will not be called again.
  virtual void stopStreaming() = 0;
};

using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

}  // namespace platform
