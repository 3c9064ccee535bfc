#pragma once

#include <optional>

#include "platform/foundation/url.h"

namespace platform {

// The bundle of the running program.
// Thread-safe: no state of its own.
class Bundle {
 public:
  // The file URL of the bundle that holds the running executable (its real
  // path, symbolic links resolved); nothing when the system cannot tell where
  // the executable is.
  static std::optional<URL> mainBundleURL();
};

}  // namespace platform
