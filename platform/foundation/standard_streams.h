#pragma once

#include "platform/foundation/error.h"

namespace platform {

// The first thing a program does, before it opens anything:
// - descriptors 0, 1 and 2 are made open (/dev/null onto a closed one), so
//   that no file opened later takes the place of a standard stream and
//   receives the console's text, or is read as commands;
// - a write to a reader that has gone, or past the file-size limit, fails
//   with EPIPE or EFBIG (SIGPIPE and SIGXFSZ ignored) instead of ending the
//   process, so the caller handles it as the failed write it is.
// Fails when a closed one cannot be put back (no /dev/null): running on
// would let the next file opened take a standard stream's number. Nothing
// can be reported then, since the stream is gone; the program ends.
// Main thread, before any other thread starts.
Status guardStandardStreams();

}  // namespace platform
