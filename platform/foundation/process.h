#pragma once

namespace platform {

// Ends the process from any thread. The lines queued for standard error go
// out first (a console that takes nothing is given up on after a short
// wait), then standard output and standard error are flushed; no destructor
// of a static object runs, so objects that other threads still use stay
// valid until the process is gone.
[[noreturn]] void exitProcess(int status);

}  // namespace platform
