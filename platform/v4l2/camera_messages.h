#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform::v4l2 {

// The texts a camera writes on standard error. Pure.

// "Camera '<name>' stopped: no frame for <ms> ms, also after restarting its stream"
std::string cameraStalledMessage(std::string_view name, std::chrono::milliseconds waited);
// "Camera '<name>' stopped: <reason>"
std::string cameraStoppedMessage(std::string_view name, std::string_view reason);
// "Camera '<name>' could not start streaming: <reason>"
std::string cameraStartFailedMessage(std::string_view name, std::string_view reason);

}  // namespace platform::v4l2
