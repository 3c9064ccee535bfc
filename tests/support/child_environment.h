#pragma once

// Environments for child processes: the test's own, less the entries a test
// sets itself.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace lensmoor::test {

// The test process's environment ("KEY=value" entries) without the keys in
// `dropped`.
inline std::vector<std::string> inheritedEnvironment(std::initializer_list<std::string_view> dropped = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view key = text.substr(0, text.find('='));
    bool keep = true;
    for (std::string_view name : dropped) keep = keep && key != name;
    if (keep) environment.emplace_back(text);
  }
  return environment;
}

}  // namespace lensmoor::test
