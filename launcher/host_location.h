#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/foundation/url.h"

namespace launcher {

// The path component that marks the host application's bundle.
inline constexpr std::string_view hostBundleName = "Corvannis.app";
// What the host application is opened with, and nothing else.
inline constexpr std::array<std::string_view, 1> launchArguments = {"--launchLogger"};

// The host bundle that encloses `ownBundle`: the deepest of its path
// components that is exactly hostBundleName (case-sensitive, whole
// component), `ownBundle` itself when it bears that name. Nothing when no
// component does. Pure.
std::optional<platform::URL> locateHostApplication(const platform::URL& ownBundle);

}  // namespace launcher
