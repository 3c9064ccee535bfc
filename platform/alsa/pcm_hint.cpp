/*
 * Reads ALSA's PCM device hints into value structs and decides which of them to offer as
 * microphones and under what name.
 */
#include "platform/alsa/pcm_hint.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace platform::alsa {
namespace {

std::optional<std::string> hintField(const void* hint, const char* id) {
  // The library returns a heap copy, or null when the field is absent; the copy is freed once it
  // is in a std::string.
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace

std::vector<PcmHint> readPcmHints() {
  std::vector<PcmHint> result;
  void** hints = nullptr;
  // A failed query yields an empty list rather than an error.
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return result;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    std::optional<std::string> name = hintField(*hint, "NAME");
    if (!name || name->empty()) continue;
    result.push_back(PcmHint{std::move(*name), hintField(*hint, "DESC"), hintField(*hint, "IOID")});
  }
  snd_device_name_free_hint(hints);
  return result;
}

bool mayCapture(const PcmHint& hint) {
  if (hint.name == "null") return false;
  return !hint.ioid || *hint.ioid == "Input";
}

std::string microphoneName(const PcmHint& hint) {
  if (hint.description) {
    // find gives npos when there is no newline, so substr then takes the whole description.
    const std::string firstLine = hint.description->substr(0, hint.description->find('\n'));
    if (!firstLine.empty()) return firstLine;
  }
  return hint.name;
}

}  // namespace platform::alsa
