/*
 * Picks the capture backend from the environment: the variable being set at all, even to an empty
 * value, selects the virtual catalog at that path.
 */
#include "platform/backend_choice/backend_choice.h"

#include <cstdlib>

#include "platform/backend_choice/system_capture_backend.h"
#include "platform/virtual/virtual_backend.h"

namespace platform {

Result<std::shared_ptr<CaptureBackend>> chooseCaptureBackend() {
  if (const char* catalogPath = std::getenv(kVirtualDevicesVariable)) return loadVirtualBackend(catalogPath);
  return makeSystemCaptureBackend();
}

}  // namespace platform
