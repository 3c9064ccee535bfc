#pragma once

namespace platform {

// Ends the process from any thread. Standard output and standard error are
// flushed first; no destructor of a static object runs, so objects that other
// threads still use stay valid until the process is gone.
[[noreturn]] void exitProcess(int status);

}  // namespace platform
