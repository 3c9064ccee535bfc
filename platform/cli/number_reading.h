#pragma once

#include <optional>
#include <string_view>

namespace platform::cli {

// Reads the whole text as a number the way strtod does in the C locale,
// whatever the process locale: no leading white space, nothing left over.
// Infinities and NaN read as numbers; range checks are the caller's.
// Pure; any thread.
std::optional<double> readNumber(std::string_view text);

}  // namespace platform::cli
