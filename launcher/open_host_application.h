#pragma once

#include <optional>

#include "platform/foundation/error.h"

namespace launcher {

// The launcher's whole run, on the main thread: find the host bundle around
// our own, ask the workspace to open it with launchArguments, wait in the
// main run loop. Ends the process: 1 when we are not inside the host bundle,
// otherwise through openCompletion (0 should the run loop ever return).
// Takes no input: the opened path comes from our own location alone.
[[noreturn]] void openHostApplication();

// The open's completion, on a workspace thread: ends the process with 0 when
// the open succeeded, 1 when it failed. Prints nothing.
[[noreturn]] void openCompletion(std::optional<platform::Error> error);

}  // namespace launcher
