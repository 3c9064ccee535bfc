#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/capture/capture_device.h"
#include "platform/capture/capture_output.h"

namespace platform {

// Video frames to a delegate. Recommends H.264 writer settings for the
// session preset's size and the camera's active frame rate.
class CaptureVideoDataOutput : public CaptureOutput {
 public:
  MediaType mediaType() const override { return MediaType::video; }
  // A frame that arrives while the delegate still has one is dropped, never queued.
  void setAlwaysDiscardsLateVideoFrames(bool discard) { discardLate_.store(discard); }
  // H.264: codec, width, height, and compression properties (average bit
  // rate, expected frame rate, a one-second key-frame interval).
  Settings recommendedVideoSettingsForAssetWriter(const std::string& fileType) const;

  // Session side: what it is connected to.
  void setConnection(VideoDimensions size, CaptureDeviceRef device);

 private:
  mutable std::mutex connectionMutex_;
  VideoDimensions size_{1280, 720};
  CaptureDeviceRef device_;
};

// Audio buffers to a delegate. Recommends AAC settings for the connected
// microphone's rate and channels.
class CaptureAudioDataOutput : public CaptureOutput {
 public:
  MediaType mediaType() const override { return MediaType::audio; }
  Settings recommendedAudioSettingsForAssetWriter(const std::string& fileType) const;

  void setConnection(CaptureDeviceRef device);

 private:
  mutable std::mutex connectionMutex_;
  CaptureDeviceRef device_;
};

}  // namespace platform
