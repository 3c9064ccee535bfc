#include "platform/capture/capture_device_input.h"

namespace platform {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(CaptureDeviceRef device, Error* error) {
  if (!device) {
    if (error != nullptr) *error = Error{"No capture device was given."};
    return nullptr;
  }
  if (auto failure = device->open()) {
    if (error != nullptr) *error = std::move(*failure);
    return nullptr;
  }
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

}  // namespace platform
