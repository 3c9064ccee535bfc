#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/capture/capture_backend.h"
#include "platform/foundation/error.h"
#include "platform/virtual/virtual_catalog.h"

namespace platform::virtual_capture {

// The devices of a catalog: its cameras, then its microphones, each in
// catalog order. Made once; every discovery returns the same devices.
// Thread-safe (immutable).
class VirtualBackend final : public CaptureBackend {
 public:
  explicit VirtualBackend(const VirtualCatalog& catalog);
  std::vector<CaptureDeviceRef> devices() override { return devices_; }

 private:
  std::vector<CaptureDeviceRef> devices_;
};

}  // namespace platform::virtual_capture

namespace platform {

// Names the catalog file; when it is set, the virtual devices replace the
// machine's own.
inline constexpr const char* kVirtualDevicesVariable = "VIRTUAL_CAPTURE_DEVICES";

// The backend of the catalog at `path`, or, when the catalog cannot be read
// or is not valid, the one line the recorder prints about it:
// "Invalid virtual device catalog '<path>': <reason>".
Result<std::shared_ptr<CaptureBackend>> loadVirtualBackend(const std::string& path);

}  // namespace platform
