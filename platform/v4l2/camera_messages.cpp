/*
 * Builds the texts a camera writes on standard error, embedding its name and a reason or the wait
 * in milliseconds.
 */
#include "platform/v4l2/camera_messages.h"

namespace platform::v4l2 {

std::string cameraStalledMessage(std::string_view name, std::chrono::milliseconds waited) {
  // waited.count() is in milliseconds, e.g. 2500 ms gives "no frame for 2500 ms".
  return "Camera '" + std::string(name) + "' stopped: no frame for " + std::to_string(waited.count()) +
         " ms, also after restarting its stream";
}

std::string cameraStoppedMessage(std::string_view name, std::string_view reason) {
  return "Camera '" + std::string(name) + "' stopped: " + std::string(reason);
}

std::string cameraStartFailedMessage(std::string_view name, std::string_view reason) {
  return "Camera '" + std::string(name) + "' could not start streaming: " + std::string(reason);
}

}  // namespace platform::v4l2
