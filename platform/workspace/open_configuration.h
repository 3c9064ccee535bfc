#pragma once

#include <string>
#include <vector>

namespace platform {

// How an application is to be opened: the launch arguments it receives
// (after its own path); every other choice keeps the default.
// Value type; no owner.
struct OpenConfiguration {
  std::vector<std::string> arguments;
};

}  // namespace platform
