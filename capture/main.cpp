#include "capture/device_backend.h"
#include "capture/device_listing.h"
#include "capture/lensmoor.h"
#include "capture/options.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/standard_streams.h"
#include "platform/foundation/termination_requests.h"

namespace {

// The one controller, for the life of the process: never cleared, never
// released, since the capture queues and the command loop use it until exit.
lensmoor::Lensmoor* controller = nullptr;

}  // namespace

int main(int argc, char** argv) {
  // With a standard stream missing and no way to put it back, nothing can
  // be reported: status 1 alone.
  if (!platform::guardStandardStreams()) platform::exitProcess(1);
  lensmoor::useChosenDeviceBackend();
  const lensmoor::LensmoorOptions options = lensmoor::parseLensmoorOptions(argc, argv);
  if (options.list) {
    lensmoor::listDevices();
    platform::exitProcess(0);
  }
  // Before the controller starts any thread; the command loop carries the
  // requests out.
  platform::TerminationRequests::shared().install();
  controller = lensmoor::makeController(options);
  platform::RunLoop::main().run();
  platform::exitProcess(0);
}
