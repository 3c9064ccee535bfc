#include "launcher/host_location.h"

#include <algorithm>

namespace launcher {

std::optional<platform::URL> locateHostApplication(const platform::URL& ownBundle) {
  const auto components = ownBundle.pathComponents();
  if (std::find(components.begin(), components.end(), hostBundleName) == components.end()) {
    return std::nullopt;
  }
  // From the end, so the deepest match wins; tested before the first removal,
  // so a bundle that is itself the host stays whole.
  platform::URL location = ownBundle;
  while (location.lastPathComponent() != hostBundleName) {
    platform::URL shorter = location.deletingLastPathComponent();
    if (shorter == location) return std::nullopt;  // at the root: cannot happen after the test
    location = std::move(shorter);
  }
  return location;
}

}  // namespace launcher
