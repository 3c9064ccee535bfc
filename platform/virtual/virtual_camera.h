#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/capture/frame_pool.h"
#include "platform/capture/stream_thread.h"
#include "platform/foundation/mutex.h"
#include "platform/virtual/virtual_catalog.h"

namespace platform::virtual_capture {

// A simulated camera. While it streams it delivers pattern frames
// (frame_pattern.h) of the session preset's size on a thread of its own, one
// per active frame duration on the host clock's own grid of that duration
// (slot k at k x duration), each stamped with its slot's time; so at whole
// rates the frame of each whole second is stamped exactly at it, where a
// virtual microphone's beep starts. A frame duration set under the
// configuration lock is taken up at the first slot of its grid after the
// next frame; before any, the camera runs at the highest rate of its format
// for the stream's size. When it falls more than a frame behind it skips the
// slots it missed, as a sensor does; the sequence number counts delivered
// frames, so it never skips.
// Thread-safe: configured from any thread while its stream thread delivers.
class VirtualCamera final : public CaptureDevice {
 public:
  VirtualCamera(VirtualCameraEntry entry, std::string uniqueID);
  ~VirtualCamera() override;

  std::string localizedName() const override { return entry_.name; }
  std::string uniqueID() const override { return uniqueID_; }
  DeviceType deviceType() const override { return DeviceType::externalUnknown; }
  MediaType mediaType() const override { return MediaType::video; }
  std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
  AudioFormat audioFormat() const override { return AudioFormat{}; }

  std::optional<Error> lockForConfiguration() override;
  void unlockForConfiguration() override;
  MediaTime activeVideoMinFrameDuration() const override;
  MediaTime activeVideoMaxFrameDuration() const override;
  // Only under the configuration lock. A duration that is not positive and
  // finite is ignored.
  void setActiveVideoMinFrameDuration(MediaTime duration) override;
  void setActiveVideoMaxFrameDuration(MediaTime duration) override;

  std::optional<Error> open() override;
  void startStreaming(const StreamConfiguration& configuration, SampleSink sink) override;
  void stopStreaming() override;

 private:
  // The duration the camera runs at: the set minimum, else the default.
  MediaTime currentFrameDuration() const;
  MediaTime defaultFrameDuration(VideoDimensions size) const;
  void stream(StreamThread::Run& thread, VideoDimensions size, const SampleSink& sink);

  const VirtualCameraEntry entry_;
  const std::string uniqueID_;
  const std::vector<CaptureDeviceFormat> formats_;

  mutable Mutex mutex_;
  bool locked_ LENSMOOR_GUARDED_BY(mutex_) = false;
  std::optional<MediaTime> activeMin_ LENSMOOR_GUARDED_BY(mutex_);
  std::optional<MediaTime> activeMax_ LENSMOOR_GUARDED_BY(mutex_);
  VideoDimensions streamSize_ LENSMOOR_GUARDED_BY(mutex_) = VideoDimensions{1280, 720};  // the latest stream's

  FramePool pool_;
  StreamThread thread_;  // last: stops before the rest goes
};

}  // namespace platform::virtual_capture
