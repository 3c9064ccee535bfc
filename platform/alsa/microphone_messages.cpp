/*
 * Builds the two diagnostic lines a microphone emits by joining its name and the reason into a
 * fixed sentence.
 */
#include "platform/alsa/microphone_messages.h"

namespace platform::alsa {

std::string microphoneStoppedMessage(std::string_view name, std::string_view reason) {
  return "Microphone '" + std::string(name) + "' stopped: " + std::string(reason);
}

std::string microphoneStartFailedMessage(std::string_view name, std::string_view reason) {
  return "Microphone '" + std::string(name) + "' could not start: " + std::string(reason);
}

}  // namespace platform::alsa
