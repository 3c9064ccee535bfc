#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/media/format_description.h"

namespace platform::alsa {

// Pure: the channel count to record: the fewest the PCM takes, which is the
// microphone's own count on hardware and mono where a plugin converts.
unsigned chooseChannels(unsigned minimum);

// What a PCM records in signed 16-bit: 48 kHz when it can, else its nearest
// rate; its channel count. An error when it cannot be opened for capture
// or does not record 16-bit samples. The PCM is closed again.
std::optional<Error> probeCaptureFormat(const std::string& pcmName, AudioFormat* format);

// A PCM open for capture (non-blocking) and set up: interleaved signed
// 16-bit at `format`, periods of about 20 ms, time stamps on the monotonic
// clock. Owner: whoever opened it; closed on destruction.
class CapturePcm {
 public:
  ~CapturePcm();
  CapturePcm(const CapturePcm&) = delete;
  CapturePcm& operator=(const CapturePcm&) = delete;

  static std::unique_ptr<CapturePcm> open(const std::string& pcmName, AudioFormat format, Error* error);

  snd_pcm_t* handle() const { return pcm_; }
  AudioFormat format() const { return format_; }
  snd_pcm_uframes_t periodFrames() const { return periodFrames_; }
  // Whether the PCM stamps on the monotonic clock (it may refuse).
  bool monotonicStamps() const { return monotonicStamps_; }

 private:
  CapturePcm() = default;
  snd_pcm_t* pcm_ = nullptr;
  AudioFormat format_;
  snd_pcm_uframes_t periodFrames_ = 0;
  bool monotonicStamps_ = false;
};

}  // namespace platform::alsa
