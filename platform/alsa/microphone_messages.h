#pragma once

#include <string>
#include <string_view>

namespace platform::alsa {

// The texts a microphone writes on standard error. Pure.

// "Microphone '<name>' stopped: <reason>"
std::string microphoneStoppedMessage(std::string_view name, std::string_view reason);
// "Microphone '<name>' could not start: <reason>"
std::string microphoneStartFailedMessage(std::string_view name, std::string_view reason);

}  // namespace platform::alsa
