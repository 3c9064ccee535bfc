#pragma once

#include <memory>

#include "platform/capture/capture_backend.h"

namespace platform {

// The machine's own cameras (V4L2) and microphones (ALSA): the backend used
// when no virtual catalog is named. Cameras come first, then microphones,
// each in their own backend's order.
std::shared_ptr<CaptureBackend> makeSystemCaptureBackend();

}  // namespace platform
