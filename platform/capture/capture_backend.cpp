#include "platform/capture/capture_backend.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/capture/virtual/virtual_backend.h"
#include "platform/system_capture/system_capture_backend.h"

namespace platform {
namespace {

// Never destroyed: device threads may still run while the process exits.
struct BackendSlot {
  std::mutex mutex;
  std::shared_ptr<CaptureBackend> backend;  // guarded by mutex
};
BackendSlot& slot() {
  static auto* const instance = new BackendSlot();
  return *instance;
}

// The one place where the backend is chosen: the virtual catalog when one is
// named, else the machine's own cameras and microphones (V4L2, ALSA). A
// further backend is one more CaptureBackend, chosen here.
std::shared_ptr<CaptureBackend> makeDefaultBackend() {
  if (const char* catalogPath = std::getenv(kVirtualDevicesVariable)) return loadVirtualBackendOrExit(catalogPath);
  return makeSystemCaptureBackend();
}

std::shared_ptr<CaptureBackend> currentBackend() {
  BackendSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.backend) s.backend = makeDefaultBackend();
  return s.backend;
}

}  // namespace

CaptureBackend& captureBackend() { return *currentBackend(); }

void setCaptureBackendForTesting(std::shared_ptr<CaptureBackend> backend) {
  BackendSlot& s = slot();
  std::lock_guard lock(s.mutex);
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
