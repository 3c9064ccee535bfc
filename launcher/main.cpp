#include "launcher/open_host_application.h"
#include "platform/foundation/standard_streams.h"

// No arguments and no environment are read: what is opened depends only on
// where this executable lies.
int main() {
  platform::guardStandardStreams();
  launcher::openHostApplication();
}
