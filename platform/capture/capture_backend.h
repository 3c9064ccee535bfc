#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/capture/capture_device.h"

namespace platform {

// The source of devices. This layer knows none: each backend is one more
// implementation of this interface (and of CaptureDevice) in a folder of its
// own (platform/virtual, platform/v4l2, platform/alsa), and the program picks
// one through setCaptureBackendFactory.
// Implementations are thread-safe.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Every device of the backend, cameras and microphones, in a fixed order.
  virtual std::vector<CaptureDeviceRef> devices() = 0;
};

// Makes the process's backend. It runs once, on the first use of the
// backend, on whichever thread that is.
using CaptureBackendFactory = std::function<std::shared_ptr<CaptureBackend>()>;

// The program installs its choice before anything discovers a device; until
// then, and without one, the backend has no devices.
void setCaptureBackendFactory(CaptureBackendFactory factory);

// The process's backend, made by the factory on first use.
CaptureBackend& captureBackend();
// Tests install fakes here; nullptr makes the next use ask the factory again.
void setCaptureBackendForTesting(std::shared_ptr<CaptureBackend> backend);

// Devices of the given types and media type, in the backend's order.
// Thread-safe.
class CaptureDeviceDiscoverySession {
 public:
  static CaptureDeviceDiscoverySession discoverySession(const std::vector<DeviceType>& deviceTypes, MediaType mediaType,
                                                        DevicePosition position);
  const std::vector<CaptureDeviceRef>& devices() const { return devices_; }

 private:
  std::vector<CaptureDeviceRef> devices_;
};

}  // namespace platform
