/*
 * Turns the ALSA PCM hints into a list of microphones, keeping one microphone object per PCM name
 * in known_ across calls.
 */
#include "platform/alsa/alsa_capture_backend.h"

#include <set>

#include "platform/alsa/alsa_error_silencer.h"
#include "platform/alsa/pcm_hint.h"

namespace platform::alsa {

AlsaCaptureBackend::AlsaCaptureBackend(MicrophoneOptions options) : options_(std::move(options)) {
  silenceAlsaErrorMessages();
}

std::vector<CaptureDeviceRef> AlsaCaptureBackend::devices() {
  MutexLock lock(mutex_);
  std::vector<CaptureDeviceRef> microphones;
  std::set<std::string> seen;
  for (const PcmHint& hint : readPcmHints()) {
    // Skips hints that mayCapture rejects and any PCM name already listed in this call.
    if (!mayCapture(hint) || !seen.insert(hint.name).second) continue;
    const std::string name = microphoneName(hint);
    auto known = known_.find(hint.name);
    // An open microphone whose name is unchanged is reused without probing its format.
    if (known != known_.end() && known->second->isOpen() && known->second->localizedName() == name) {
      microphones.push_back(known->second);
      continue;
    }
    AudioFormat format;
    if (probeCaptureFormat(hint.name, &format)) continue;  // cannot capture: not a microphone
    // Otherwise the known microphone is reused only when both its name and the probed format still
    // match; if not, a new microphone replaces it in known_.
    if (known != known_.end() && known->second->localizedName() == name && known->second->audioFormat() == format) {
      microphones.push_back(known->second);
      continue;
    }
    auto microphone = std::make_shared<AlsaMicrophone>(hint.name, name, format, options_);
    known_[hint.name] = microphone;
    microphones.push_back(std::move(microphone));
  }
  return microphones;
}

}  // namespace platform::alsa
