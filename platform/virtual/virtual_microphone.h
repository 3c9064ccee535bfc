#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/capture/stream_thread.h"
#include "platform/virtual/virtual_catalog.h"

namespace platform::virtual_capture {

// A simulated microphone. While it streams it delivers interleaved 16-bit
// PCM (tone_pattern.h) in buffers of about 20 ms on a thread of its own,
// each once the host clock has passed its last sample. Time stamps count
// samples on the host clock (timescale: the sample rate), so consecutive
// buffers join without gap or overlap.
// Thread-safe: its stream thread delivers while others configure it.
class VirtualMicrophone final : public CaptureDevice {
 public:
  VirtualMicrophone(VirtualMicrophoneEntry entry, std::string uniqueID);
  ~VirtualMicrophone() override;

  std::string localizedName() const override { return entry_.name; }
  std::string uniqueID() const override { return uniqueID_; }
  DeviceType deviceType() const override { return DeviceType::externalUnknown; }
  MediaType mediaType() const override { return MediaType::audio; }
  std::vector<CaptureDeviceFormat> formats() const override { return {}; }
  AudioFormat audioFormat() const override { return AudioFormat{entry_.sampleRate, entry_.channels}; }

  // A microphone has nothing to lock or set: the lock always succeeds and
  // the frame durations are invalid.
  std::optional<Error> lockForConfiguration() override { return std::nullopt; }
  void unlockForConfiguration() override {}
  MediaTime activeVideoMinFrameDuration() const override { return MediaTime::invalid(); }
  MediaTime activeVideoMaxFrameDuration() const override { return MediaTime::invalid(); }
  void setActiveVideoMinFrameDuration(MediaTime) override {}
  void setActiveVideoMaxFrameDuration(MediaTime) override {}

  std::optional<Error> open() override;
  void startStreaming(const StreamConfiguration& configuration, SampleSink sink) override;
  void stopStreaming() override;

  // Frames in one buffer: 20 ms, at least one.
  std::int64_t framesPerBuffer() const;

 private:
  void stream(StreamThread::Run& thread, const SampleSink& sink) const;

  const VirtualMicrophoneEntry entry_;
  const std::string uniqueID_;
  StreamThread thread_;
};

}  // namespace platform::virtual_capture
