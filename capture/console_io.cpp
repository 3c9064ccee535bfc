#include "capture/console_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace lensmoor {

ConsoleIO& ConsoleIO::shared() {
  // Never destroyed: threads may still write while the process exits.
  static ConsoleIO* const instance = new ConsoleIO();
  return *instance;
}

void ConsoleIO::writeMessage(std::string_view message, OutputChannel channel) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');
  if (channel == OutputChannel::standard) {
    // One fwrite holds the stream's lock for the whole line; stdout stays
    // buffered and is flushed when the process ends.
    std::fwrite(line.data(), 1, line.size(), stdout);
    return;
  }
  // Standard error is unbuffered: one write call per line (looping only on a
  // short write, which a terminal or pipe makes for very long lines).
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a failed write changes nothing
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace lensmoor
