#pragma once

#include <functional>
#include <string>

namespace platform {

// Where a device reports what the user should know (one line, no line
// break). Called from the device's own thread.
using DiagnosticWriter = std::function<void(const std::string& line)>;

// The default: the line and a line break on standard error, queued for the
// console's own writer.
void writeDiagnosticToStandardError(const std::string& line);

}  // namespace platform
