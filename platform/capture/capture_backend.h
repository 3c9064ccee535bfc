#pragma once

#include <memory>
#include <vector>

#include "platform/capture/capture_device.h"

namespace platform {

// The source of devices. Chosen once per process: the virtual catalog when
// the VIRTUAL_CAPTURE_DEVICES environment variable names one, the machine's
// real cameras and microphones otherwise (for now a backend without devices).
// A further backend is one more implementation of this interface (and of
// CaptureDevice) in a folder of its own beside virtual/ (v4l2/, alsa/); the
// choice is made in one place, makeDefaultBackend() in capture_backend.cpp.
// Implementations are thread-safe.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Every device of the backend, cameras and microphones, in a fixed order.
  virtual std::vector<CaptureDeviceRef> devices() = 0;
};

// The process's backend, made on first use. A catalog that cannot be read
// ends the process with one error line and status 1.
CaptureBackend& captureBackend();
// Tests install fakes here; nullptr restores the default choice.
void setCaptureBackendForTesting(std::shared_ptr<CaptureBackend> backend);

// Devices of the given types and media type, in the backend's order.
// Thread-safe.
class CaptureDeviceDiscoverySession {
 public:
  static CaptureDeviceDiscoverySession discoverySession(const std::vector<DeviceType>& deviceTypes,
                                                        MediaType mediaType,
                                                        DevicePosition position);
  const std::vector<CaptureDeviceRef>& devices() const { return devices_; }

 private:
  std::vector<CaptureDeviceRef> devices_;
};

}  // namespace platform
