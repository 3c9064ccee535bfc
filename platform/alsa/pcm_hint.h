#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::alsa {

// One entry of ALSA's device hints for PCMs. Value type.
struct PcmHint {
  std::string name;                        // what snd_pcm_open takes
  std::optional<std::string> description;  // may span lines
  std::optional<std::string> ioid;         // "Input", "Output", or none for both
};

// Every PCM hint ALSA's configuration shows (snd_device_name_hint).
std::vector<PcmHint> readPcmHints();

// Pure: whether a hint may be a microphone: not playback-only, and not the
// null PCM (it records silence: no microphone).
bool mayCapture(const PcmHint& hint);

// Pure: the name a microphone shows: the first line of its description,
// else the PCM's name.
std::string microphoneName(const PcmHint& hint);

}  // namespace platform::alsa
