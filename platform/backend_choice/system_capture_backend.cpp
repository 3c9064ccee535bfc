#include "platform/backend_choice/system_capture_backend.h"

#include "platform/alsa/alsa_capture_backend.h"
#include "platform/v4l2/v4l2_capture_backend.h"

namespace platform {
namespace {

// Cameras, then microphones. Each half keeps the devices it found, so a
// device discovered again is the object an input already holds.
// Thread-safe: each half is.
class SystemCaptureBackend final : public CaptureBackend {
 public:
  std::vector<CaptureDeviceRef> devices() override {
    std::vector<CaptureDeviceRef> all = cameras_.devices();
    for (CaptureDeviceRef& microphone : microphones_.devices()) all.push_back(std::move(microphone));
    return all;
  }

 private:
  v4l2::V4l2CaptureBackend cameras_;
  alsa::AlsaCaptureBackend microphones_;
};

}  // namespace

std::shared_ptr<CaptureBackend> makeSystemCaptureBackend() { return std::make_shared<SystemCaptureBackend>(); }

}  // namespace platform
