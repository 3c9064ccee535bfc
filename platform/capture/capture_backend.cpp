#include "platform/capture/capture_backend.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/capture/no_device_backend.h"
#include "platform/capture/virtual/virtual_backend.h"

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

// The one place where the backend is chosen. A backend for the machine's own
// cameras and microphones (V4L2, ALSA) lives in a folder of its own beside
// virtual/ and replaces NoDeviceBackend here.
std::shared_ptr<CaptureBackend> makeDefaultBackend() {
  if (const char* catalogPath = std::getenv(kVirtualDevicesVariable)) return loadVirtualBackendOrExit(catalogPath);
  return std::make_shared<NoDeviceBackend>();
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
