/*
 * Gives writer audio settings from the connected device's format, reading the connection under the
 * mutex setConnection also takes.
 */
#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/recommended_settings.h"

namespace platform {

Settings CaptureAudioDataOutput::recommendedAudioSettingsForAssetWriter(const std::string& fileType) const {
  if (fileType != kFileTypeMPEG4) return Settings();  // nothing for other containers
  CaptureDeviceRef device;
  {
    std::lock_guard lock(connectionMutex_);
    // Copies the reference so the device query below runs outside the lock.
    device = device_;
  }
  return recommendedAudioSettings(device ? device->audioFormat() : AudioFormat{});
}

void CaptureAudioDataOutput::setConnection(CaptureDeviceRef device) {
  std::lock_guard lock(connectionMutex_);
  device_ = std::move(device);
}

}  // namespace platform
