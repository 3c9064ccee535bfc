#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"

namespace lensmoor {

// The file URL of a recording's output path, or nothing when the path cannot
// name an MPEG-4 recording: absent, not ending in ".mp4" (case-sensitive),
// holding a NUL byte, or not UTF-8. A relative path is taken relative to
// `workingDirectory`. Every character a URL query could not hold, and "?"
// too, is percent-encoded, so the URL's path reads back as the file given.
// Pure; any thread.
std::optional<platform::URL> outputURLForPath(const std::optional<std::string>& path,
                                              std::string_view workingDirectory);

// The process's working directory; nothing when it cannot be read (removed).
std::optional<std::string> currentWorkingDirectory();

}  // namespace lensmoor
