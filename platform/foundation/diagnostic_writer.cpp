#include "platform/foundation/diagnostic_writer.h"

#include "platform/foundation/queued_line_writer.h"

namespace platform {

void writeDiagnosticToStandardError(const std::string& line) {
  // Through the console's own writer: the line never interleaves with the
  // recorder's, and a stalled console never holds up the device's thread.
  QueuedLineWriter::standardError().writeLine(line);
}

}  // namespace platform
