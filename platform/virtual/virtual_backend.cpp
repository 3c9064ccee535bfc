/*
 * Builds the device list once from a parsed catalog; loadVirtualBackend turns a catalog that
 * cannot be read or is invalid into the error line instead of a backend.
 */
#include "platform/virtual/virtual_backend.h"

#include "platform/virtual/virtual_camera.h"
#include "platform/virtual/virtual_microphone.h"

namespace platform::virtual_capture {

VirtualBackend::VirtualBackend(const VirtualCatalog& catalog) {
  for (std::size_t i = 0; i < catalog.cameras.size(); ++i) {
    // IDs come from each entry's position within its own list, so they depend on catalog order and
    // not on names; a camera and a microphone can share an index.
    devices_.push_back(std::make_shared<VirtualCamera>(catalog.cameras[i], "virtual-camera-" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < catalog.microphones.size(); ++i) {
    devices_.push_back(
        std::make_shared<VirtualMicrophone>(catalog.microphones[i], "virtual-microphone-" + std::to_string(i)));
  }
}

}  // namespace platform::virtual_capture

namespace platform {

Result<std::shared_ptr<CaptureBackend>> loadVirtualBackend(const std::string& path) {
  virtual_capture::CatalogParseResult result = virtual_capture::loadVirtualCatalog(path);
  if (!result.catalog) return Error{virtual_capture::invalidCatalogMessage(path, result.error)};
  return std::shared_ptr<CaptureBackend>(std::make_shared<virtual_capture::VirtualBackend>(*result.catalog));
}

}  // namespace platform
