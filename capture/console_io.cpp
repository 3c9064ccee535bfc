#include "capture/console_io.h"

#include <cstdio>
#include <string>

#include "platform/foundation/queued_line_writer.h"

namespace lensmoor {

ConsoleIO& ConsoleIO::shared() {
  // Never destroyed: threads may still write while the process exits.
  static ConsoleIO* const instance = new ConsoleIO();
  return *instance;
}

void ConsoleIO::writeMessage(std::string_view message, OutputChannel channel) {
  if (channel == OutputChannel::standard) {
    // One fwrite holds the stream's lock for the whole line; stdout stays
    // buffered and is flushed when the process ends. Only the main thread
    // writes here, right before the process ends.
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    return;
  }
  // Standard error goes through its own writer thread: the callers include
  // the capture queues and the asset writer, which must never wait for a
  // console that is suspended or not read. A line the console cannot take is
  // lost, as a failed write is.
  platform::QueuedLineWriter::standardError().writeLine(message);
}

}  // namespace lensmoor
