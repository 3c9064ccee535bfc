#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

// One entry of a bundle's Contents/MacOS folder, as the chooser needs it.
struct ExecutableCandidate {
  std::string name;
  bool isRegularFile = false;
  bool isExecutable = false;
};

// The executable that opens a bundle named `bundleName`: the regular file
// named like the bundle without ".app", else the only executable regular file.
// Nothing when neither exists. Pure.
std::optional<std::string> chooseBundleExecutable(std::string_view bundleName,
                                                  const std::vector<ExecutableCandidate>& entries);

// The absolute path of the executable of the bundle folder at `bundlePath`,
// or the reason there is none. Reads the file system.
Result<std::string> bundleExecutablePath(const std::string& bundlePath);

}  // namespace platform
