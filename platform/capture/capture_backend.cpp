#include "platform/capture/capture_backend.h"

#include <algorithm>

#include "platform/foundation/mutex.h"

namespace platform {
namespace {

// What the process has without a factory: no devices at all.
class NoDevicesBackend final : public CaptureBackend {
 public:
  std::vector<CaptureDeviceRef> devices() override { return {}; }
};

// Never destroyed: device threads may still run while the process exits.
struct BackendSlot {
  Mutex mutex;
  CaptureBackendFactory factory LENSMOOR_GUARDED_BY(mutex);
  std::shared_ptr<CaptureBackend> backend LENSMOOR_GUARDED_BY(mutex);
};
BackendSlot& slot() {
  static auto* const instance = new BackendSlot();
  return *instance;
}

std::shared_ptr<CaptureBackend> currentBackend() {
  BackendSlot& s = slot();
  MutexLock lock(s.mutex);
  if (!s.backend) s.backend = s.factory ? s.factory() : std::make_shared<NoDevicesBackend>();
  return s.backend;
}

}  // namespace

void setCaptureBackendFactory(CaptureBackendFactory factory) {
  BackendSlot& s = slot();
  MutexLock lock(s.mutex);
  s.factory = std::move(factory);
}

CaptureBackend& captureBackend() { return *currentBackend(); }

void setCaptureBackendForTesting(std::shared_ptr<CaptureBackend> backend) {
  BackendSlot& s = slot();
  MutexLock lock(s.mutex);
  s.backend = std::move(backend);
}

CaptureDeviceDiscoverySession CaptureDeviceDiscoverySession::discoverySession(
    const std::vector<DeviceType>& deviceTypes, MediaType mediaType, DevicePosition /*position*/) {
  // Every device of this platform is at the unspecified position, so the
  // position selects nothing.
  CaptureDeviceDiscoverySession session;
  const std::shared_ptr<CaptureBackend> backend = currentBackend();
  for (CaptureDeviceRef& device : backend->devices()) {
    const bool typeWanted =
        std::find(deviceTypes.begin(), deviceTypes.end(), device->deviceType()) != deviceTypes.end();
    if (typeWanted && device->mediaType() == mediaType) session.devices_.push_back(std::move(device));
  }
  return session;
}

}  // namespace platform
