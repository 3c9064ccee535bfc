/*
 * Finds cameras by walking the numbered /dev video nodes in order and opening each one briefly to
 * identify it. It keeps one V4l2Camera per node path, so a repeated discovery hands back the same
 * object. A node that cannot be opened or identified is skipped. A known path whose card or bus
 * has changed gets a new camera, which replaces the old map entry.
 */
#include "platform/v4l2/v4l2_capture_backend.h"

#include <fcntl.h>

#include "platform/v4l2/camera_enumeration.h"
#include "platform/v4l2/video_node_names.h"

namespace platform::v4l2 {

V4l2CaptureBackend::V4l2CaptureBackend(std::shared_ptr<V4l2Kernel> kernel, CameraOptions options)
    : kernel_(std::move(kernel)), options_(std::move(options)) {}

std::vector<CaptureDeviceRef> V4l2CaptureBackend::devices() {
  std::lock_guard lock(mutex_);
  std::vector<CaptureDeviceRef> cameras;
  for (const std::string& path : orderedVideoNodes("/dev", kernel_->deviceDirectoryEntries())) {
    // A node busy with another program still answers these queries; one
    // that cannot be opened at all is not offered.
    const int fd = kernel_->open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    std::optional<CameraIdentity> identity = queryCamera(*kernel_, fd);
    if (!identity) {
      kernel_->close(fd);
      continue;
    }
    // Reuse needs the path, card and bus info all to match; a reused camera's capabilities are not
    // enumerated again.
    auto known = known_.find(path);
    if (known != known_.end() && known->second->identity().card == identity->card &&
        known->second->identity().busInfo == identity->busInfo) {
      kernel_->close(fd);
      cameras.push_back(known->second);
      continue;
    }
    // Capabilities are read before the descriptor is closed; the camera receives only the path,
    // not this fd.
    CameraCapabilities capabilities = enumerateCapabilities(*kernel_, fd);
    kernel_->close(fd);
    auto camera = std::make_shared<V4l2Camera>(kernel_, path, std::move(*identity), std::move(capabilities), options_);
    known_[path] = camera;
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

}  // namespace platform::v4l2
