#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/capture_backend.h"
#include "platform/v4l2/v4l2_camera.h"
#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {

// The machine's cameras: every /dev/video node that captures video by
// streaming, in node order. A camera found again (same node, same card and
// bus) is the same object, so an input that holds it keeps its stream.
// Thread-safe.
class V4l2CaptureBackend final : public CaptureBackend {
 public:
  explicit V4l2CaptureBackend(std::shared_ptr<V4l2Kernel> kernel = systemV4l2Kernel(),
                              CameraOptions options = CameraOptions());
  std::vector<CaptureDeviceRef> devices() override;

 private:
  const std::shared_ptr<V4l2Kernel> kernel_;
  const CameraOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<V4l2Camera>> known_;  // by node path; guarded by mutex_
};

}  // namespace platform::v4l2
