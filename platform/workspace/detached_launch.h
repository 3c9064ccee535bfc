#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

// Runs `executable` with argv[0] = executable and then `arguments`, the
// caller's environment, in a session of its own, standard streams on
// /dev/null and no other descriptor; not a child of ours (double fork), so no
// zombie stays and it outlives us. No shell, no PATH search.
// Blocks until the executable has replaced the new process (no error) or the
// start failed (the reason). Any thread; call it off the main thread.
Status launchDetached(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace platform
