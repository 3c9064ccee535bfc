/*
 * Derives a bundle folder from an executable path by splitting it into components and rebuilding a
 * prefix of them.
 */
#include "platform/bundle/bundle_location.h"

#include <vector>

namespace platform {

namespace {

// The non-empty components of a path; repeated slashes name nothing.
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    // Skipping empty pieces turns "//a///b" into just a and b.
    if (!piece.empty()) components.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return components;
}

std::string joined(const std::vector<std::string_view>& components, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    path += '/';
    path += components[i];
  }
  // Zero components rebuild the root, so "/x" yields "/".
  return path.empty() ? std::string("/") : path;
}

bool isBundleName(std::string_view name) {
  constexpr std::string_view extension = ".app";
  // The size check rejects a bare ".app" with no name before it.
  return name.size() > extension.size() && name.ends_with(extension);
}

}  // namespace

std::string bundlePathForExecutablePath(std::string_view executablePath) {
  const auto components = componentsOf(executablePath);
  const std::size_t n = components.size();
  if (n >= 4 && components[n - 2] == "MacOS" && components[n - 3] == "Contents" && isBundleName(components[n - 4])) {
    // "/A/X.app/Contents/MacOS/run" has n = 5; keeping n - 3 = 2 components gives "/A/X.app".
    return joined(components, n - 3);
  }
  // n - 1 drops the executable's own name; an empty path gives "/".
  return joined(components, n == 0 ? 0 : n - 1);
}

}  // namespace platform
