/*
 * Installs a factory that chooses the capture backend only when it is first needed, and either
 * returns that backend or writes its error and ends the process.
 */
#include "capture/device_backend.h"

#include "capture/console_io.h"
#include "platform/backend_choice/backend_choice.h"
#include "platform/foundation/process.h"

namespace lensmoor {

void useChosenDeviceBackend() {
  platform::setCaptureBackendFactory([] {
    platform::Result<std::shared_ptr<platform::CaptureBackend>> backend = platform::chooseCaptureBackend();
    if (!backend) {
      ConsoleIO::shared().writeMessage(backend.error().localizedDescription, OutputChannel::error);
      // Status 1 after the error's one description line; no backend is returned.
      platform::exitProcess(1);
    }
    return std::move(backend).value();
  });
}

}  // namespace lensmoor
