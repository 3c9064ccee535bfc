#pragma once

#include <memory>

#include "platform/capture/capture_device.h"

namespace platform {

// A device made ready to feed a capture session.
// Immutable after creation.
class CaptureDeviceInput {
 public:
  // Opens the device; nullptr and *error filled when it cannot be used.
  static std::shared_ptr<CaptureDeviceInput> create(CaptureDeviceRef device, Error* error);
  const CaptureDeviceRef& device() const { return device_; }

 private:
  explicit CaptureDeviceInput(CaptureDeviceRef device) : device_(std::move(device)) {}
  CaptureDeviceRef device_;
};

}  // namespace platform
