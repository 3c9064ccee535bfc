#pragma once

#include <memory>

#include "platform/capture/capture_backend.h"
#include "platform/foundation/error.h"

namespace platform {

// The backend this process records from: the virtual catalog when the
// VIRTUAL_CAPTURE_DEVICES environment variable names one, the machine's own
// cameras (V4L2) and microphones (ALSA) otherwise. The error is the one line
// about a catalog that cannot be read or is not valid.
Result<std::shared_ptr<CaptureBackend>> chooseCaptureBackend();

}  // namespace platform
