#pragma once

#include <string>

namespace platform {

// A failure reported by a platform service: what went wrong, in words a user
// can act on. The recorder prints it or drops it; it is never thrown.
struct Error {
  std::string localizedDescription;
};

}  // namespace platform
