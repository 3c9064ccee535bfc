#include "platform/foundation/diagnostic_writer.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void writeDiagnosticToStandardError(const std::string& line) {
  // One write, so the line never interleaves with the recorder's own.
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace platform
