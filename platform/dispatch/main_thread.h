#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace platform {

// True on the process's first thread (for ownership checks of the start-up
// steps that must run before any other thread exists).
inline bool isMainThread() { return ::gettid() == ::getpid(); }

}  // namespace platform
