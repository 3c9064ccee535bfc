#include "launcher/open_host_application.h"
#include "platform/foundation/process.h"
#include "platform/foundation/standard_streams.h"

// No arguments and no environment are read: what is opened depends only on
// where this executable lies.
int main() {
  // With a standard stream missing and no way to put it back, nothing can
  // be reported: status 1 alone.
  if (!platform::guardStandardStreams()) platform::exitProcess(1);
  launcher::openHostApplication();
}
