#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/alsa/alsa_microphone.h"
#include "platform/capture/capture_backend.h"
#include "platform/foundation/mutex.h"

namespace platform::alsa {

// The machine's microphones: the PCMs of ALSA's device hints that open for
// capture in signed 16-bit, in hint order. A microphone found again is the
// same object, so an input that holds it keeps its stream (and a PCM this
// process holds open, which a second open may find busy, stays listed).
// Thread-safe.
class AlsaCaptureBackend final : public CaptureBackend {
 public:
  explicit AlsaCaptureBackend(MicrophoneOptions options = MicrophoneOptions());
  std::vector<CaptureDeviceRef> devices() override;

 private:
  const MicrophoneOptions options_;
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<AlsaMicrophone>> known_ LENSMOOR_GUARDED_BY(mutex_);  // by PCM name
};

}  // namespace platform::alsa
