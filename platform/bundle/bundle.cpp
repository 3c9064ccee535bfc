#include "platform/bundle/bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/bundle/bundle_location.h"

namespace platform {

namespace {

bool isRunningExecutable(const std::string& path) {
  struct stat running {};
  struct stat named {};
  return ::stat("/proc/self/exe", &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
         running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

// The kernel's record of the running executable, already free of links.
std::optional<std::string> runningExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      if (!path.starts_with('/')) return std::nullopt;
      // The kernel marks a removed executable with this suffix; a file that
      // really bears the name is still the same file as the running one.
      if (path.ends_with(" (deleted)") && !isRunningExecutable(path)) return std::nullopt;
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<URL> Bundle::mainBundleURL() {
  const auto executable = runningExecutablePath();
  if (!executable) return std::nullopt;
  return URL::fileURLWithPath(bundlePathForExecutablePath(*executable));
}

}  // namespace platform
