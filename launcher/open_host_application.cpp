/*
 * Finds the host application bundle that encloses this executable's bundle, asks the workspace to
 * open it with launchArguments, then waits in the main run loop. Every path ends the process:
 * status 1 when no host bundle is found, otherwise the status that openCompletion picks from the
 * open's result.
 */
#include "launcher/open_host_application.h"

#include <string>

#include "launcher/host_location.h"
#include "platform/bundle/bundle.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/workspace/open_configuration.h"
#include "platform/workspace/workspace.h"

namespace launcher {

namespace {

constexpr int kStatusOpened = 0;
constexpr int kStatusFailed = 1;

}  // namespace

void openCompletion(std::optional<platform::Error> error) {
  platform::exitProcess(error ? kStatusFailed : kStatusOpened);
}

void openHostApplication() {
  const auto ownBundle = platform::Bundle::mainBundleURL();
  const auto host = ownBundle ? locateHostApplication(*ownBundle) : std::nullopt;
  if (!host) platform::exitProcess(kStatusFailed);

  platform::OpenConfiguration configuration;
  configuration.arguments.assign(launchArguments.begin(), launchArguments.end());
  platform::Workspace::sharedWorkspace().openApplicationAtURL(*host, configuration, &openCompletion);
  // The process stays here until openCompletion ends it; the exit below only covers a run loop
  // that returns.
  platform::RunLoop::main().run();
  platform::exitProcess(kStatusOpened);
}

}  // namespace launcher
