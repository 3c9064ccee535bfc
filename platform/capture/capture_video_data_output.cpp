/*
 * Builds the video output's H.264 recommendation from the size and camera that the session last
 * connected to it, reading both together under the connection lock.
 */
#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/recommended_settings.h"

namespace platform {

Settings CaptureVideoDataOutput::recommendedVideoSettingsForAssetWriter(const std::string& fileType) const {
  if (fileType != kFileTypeMPEG4) return Settings();  // nothing for other containers
  VideoDimensions size;
  CaptureDeviceRef device;
  {
    std::lock_guard lock(connectionMutex_);
    size = size_;
    device = device_;
  }
  double frameRate = 0;  // unknown: the settings assume a common rate
  if (device) {
    const MediaTime duration = device->activeVideoMinFrameDuration();
    // A shortest frame duration of 1/60 s gives 60 fps. An invalid or zero duration leaves 0,
    // which recommendedVideoSettings replaces with its 30 fps fallback.
    if (duration.isValid() && duration.value > 0) frameRate = 1.0 / duration.seconds();
  }
  return recommendedVideoSettings(size, frameRate);
}

void CaptureVideoDataOutput::setConnection(VideoDimensions size, CaptureDeviceRef device) {
  std::lock_guard lock(connectionMutex_);
  size_ = size;
  device_ = std::move(device);
}

}  // namespace platform
