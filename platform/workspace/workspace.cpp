#include "platform/workspace/workspace.h"

#include <string>
#include <system_error>
#include <thread>

#include "platform/workspace/bundle_executable.h"
#include "platform/workspace/detached_launch.h"

namespace platform {

namespace {

Status openApplication(const URL& url, const OpenConfiguration& configuration) {
  if (!url.isFileURL()) return Error{"not a file URL: " + url.absoluteString()};
  auto executable = bundleExecutablePath(url.path());
  if (!executable) return std::move(executable).error();
  return launchDetached(*executable, configuration.arguments);
}

}  // namespace

Workspace& Workspace::sharedWorkspace() {
  static Workspace workspace;
  return workspace;
}

void Workspace::openApplicationAtURL(const URL& url, const OpenConfiguration& configuration,
                                     OpenCompletion completion) {
  // A thread per open: the start waits for exec, which must not hold up the
  // caller, and opens are rare.
  try {
    std::thread([url, configuration, completion]() mutable {
      // The completion keeps the platform's shape: an error, or none.
      Status opened = openApplication(url, configuration);
      completion(opened ? std::nullopt : std::optional<Error>(std::move(opened).error()));
    }).detach();
  } catch (const std::system_error& error) {
    completion(Error{std::string("cannot start the open: ") + error.what(), error.code()});
  }
}

}  // namespace platform
