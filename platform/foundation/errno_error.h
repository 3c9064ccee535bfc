#pragma once

#include <string_view>

#include "platform/foundation/error.h"

namespace platform {

// An Error whose text is `context`, a colon and the system's wording for
// `errnum` (thread-safe, unlike strerror).
Error errorFromErrno(std::string_view context, int errnum);

}  // namespace platform
