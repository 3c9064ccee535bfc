#pragma once

// The programs this build made: LENSMOOR_BIN_DIR (set by the test runner),
// or the build's own bin folder when a test runs without it.

#include <cstdlib>
#include <string>

namespace lensmoor::test {

inline std::string builtProgram(const std::string& name) {
  const char* folder = std::getenv("LENSMOOR_BIN_DIR");
  const std::string bin =
      folder != nullptr && *folder != '\0' ? std::string(folder) : std::string(LENSMOOR_BINARY_DIR) + "/bin";
  return bin + "/" + name;
}

}  // namespace lensmoor::test
