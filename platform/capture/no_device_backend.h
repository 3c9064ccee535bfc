#pragma once

#include "platform/capture/capture_backend.h"

namespace platform {

// The backend of a machine whose cameras and microphones are not supported
// yet: it finds no device. Stateless.
class NoDeviceBackend final : public CaptureBackend {
 public:
  std::vector<CaptureDeviceRef> devices() override { return {}; }
};

}  // namespace platform
