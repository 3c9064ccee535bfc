#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/alsa/pcm_capture_setup.h"
#include "platform/capture/capture_device.h"
#include "platform/capture/stream_thread.h"
#include "platform/foundation/diagnostic_writer.h"
#include "platform/foundation/mutex.h"

namespace platform::alsa {

struct MicrophoneOptions {
  DiagnosticWriter diagnostics = writeDiagnosticToStandardError;
};

// An ALSA capture PCM as a microphone. open() takes the PCM and sets it up;
// streaming reads it on a thread of the microphone's own, in buffers of
// about 20 ms of interleaved signed 16-bit samples, stamped on the
// monotonic clock from the PCM's own time stamps. An overrun is recovered:
// the samples it lost leave a gap in the time stamps.
// Thread-safe: configuration from the main thread or the command loop, the
// capture on its own thread.
class AlsaMicrophone final : public CaptureDevice {
 public:
  AlsaMicrophone(std::string pcmName, std::string name, AudioFormat format, MicrophoneOptions options);
  ~AlsaMicrophone() override;
  AlsaMicrophone(const AlsaMicrophone&) = delete;
  AlsaMicrophone& operator=(const AlsaMicrophone&) = delete;

  std::string localizedName() const override { return name_; }
  std::string uniqueID() const override { return pcmName_; }
  DeviceType deviceType() const override { return DeviceType::externalUnknown; }
  MediaType mediaType() const override { return MediaType::audio; }
  std::vector<CaptureDeviceFormat> formats() const override { return {}; }
  AudioFormat audioFormat() const override;

  // Microphones have nothing to configure: the lock always succeeds.
  std::optional<Error> lockForConfiguration() override { return std::nullopt; }
  void unlockForConfiguration() override {}
  MediaTime activeVideoMinFrameDuration() const override { return MediaTime::invalid(); }
  MediaTime activeVideoMaxFrameDuration() const override { return MediaTime::invalid(); }
  void setActiveVideoMinFrameDuration(MediaTime /*duration*/) override {}
  void setActiveVideoMaxFrameDuration(MediaTime /*duration*/) override {}

  std::optional<Error> open() override;
  void startStreaming(const StreamConfiguration& configuration, SampleSink sink) override;
  void stopStreaming() override;

  const std::string& pcmName() const { return pcmName_; }
  bool isOpen() const;
  bool isStreaming() const;
  // Overruns recovered so far: each lost the samples of its gap.
  std::uint64_t overrunCount() const { return overruns_.load(); }

 private:
  std::optional<Error> openLocked() LENSMOOR_REQUIRES(mutex_);
  void runCapture(const StreamThread::Run& run, snd_pcm_t* pcm, AudioFormat format, snd_pcm_uframes_t periodFrames,
                  bool monotonicStamps);

  const std::string pcmName_;
  const std::string name_;
  const MicrophoneOptions options_;
  std::atomic<std::uint64_t> overruns_{0};

  // Serialises open, start and stop (stop waits for the capture thread).
  Mutex controlMutex_;
  StreamThread capture_;

  mutable Mutex mutex_;
  AudioFormat format_ LENSMOOR_GUARDED_BY(mutex_);
  // The capture thread uses its handle while it runs.
  std::unique_ptr<CapturePcm> pcm_ LENSMOOR_GUARDED_BY(mutex_);
  std::shared_ptr<const SampleSink> sink_ LENSMOOR_GUARDED_BY(mutex_);
  bool threadRunning_ LENSMOOR_GUARDED_BY(mutex_) = false;
};

}  // namespace platform::alsa
