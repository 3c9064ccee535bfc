#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/error.h"

namespace platform {

// An Error that says what failed (`what`), FFmpeg's wording for `averror`,
// and the last error FFmpeg logged on this thread, when there is one. Its
// code is the errno value when `averror` is a system error.
Error ffmpegError(std::string_view what, int averror);
// The same without a status code (a failure FFmpeg reports by a null result).
Error ffmpegError(std::string_view what);

// Keeps FFmpeg's log off the process's standard error (the recorder's
// console is its user interface) and remembers, per thread, the last error
// line for ffmpegError. Idempotent; process-wide.
void installFfmpegLogCapture();
// Forgets this thread's remembered error line, before a call whose failure
// is about to be reported.
void clearFfmpegLoggedError();

}  // namespace platform
