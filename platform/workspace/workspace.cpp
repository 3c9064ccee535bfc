#include "platform/workspace/workspace.h"

#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "platform/workspace/bundle_executable.h"
#include "platform/workspace/detached_launch.h"

namespace platform {

namespace {

std::optional<Error> openApplication(const URL& url, const OpenConfiguration& configuration) {
  if (!url.isFileURL()) return Error{"not a file URL: " + url.absoluteString()};
  auto executable = bundleExecutablePath(url.path());
  if (auto* error = std::get_if<Error>(&executable)) return std::move(*error);
  return launchDetached(std::get<std::string>(executable), configuration.arguments);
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
      completion(openApplication(url, configuration));
    }).detach();
  } catch (const std::system_error& error) {
    completion(Error{std::string("cannot start the open: ") + error.what()});
  }
}

}  // namespace platform
