/*
 * Table test for chooseBundleExecutable. It prefers the entry whose name equals the bundle name
 * with any ".app" removed; otherwise it takes the single entry with both flags set; otherwise it
 * returns nothing. The named entry wins when its first flag is set, even if it is not executable.
 * A named entry with the first flag clear is passed over. Name matching is case-sensitive, so
 * "corvannis.app" finds "Corvannis" only when it is the one executable.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/workspace/bundle_executable.h"

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(BundleExecutableTest, NamedExecutableFirstThenTheOnlyExecutable) {
  struct Case {
    std::string bundleName;
    std::vector<ExecutableCandidate> entries;
    std::optional<std::string> expected;
  };
  // The two flags follow the case names: the first is false only for the folders, the second true
  // only for executables.
  const ExecutableCandidate named{"Corvannis", true, true};
  const ExecutableCandidate namedNotExecutable{"Corvannis", true, false};
  const ExecutableCandidate namedFolder{"Corvannis", false, false};
  const ExecutableCandidate helper{"helper", true, true};
  const ExecutableCandidate other{"other", true, true};
  const ExecutableCandidate data{"Info", true, false};
  const ExecutableCandidate folder{"tools", false, false};
  // Two executables with no name match, as in {helper, other}, give no choice rather than the
  // first one.
  const Case cases[] = {
      {"Corvannis.app", {helper, named}, "Corvannis"},
      // Named but not executable: still the one to run, so exec reports why.
      {"Corvannis.app", {helper, namedNotExecutable}, "Corvannis"},
      {"Corvannis.app", {namedFolder, data, helper}, "helper"},
      {"Corvannis.app", {folder, helper}, "helper"},
      {"Corvannis.app", {helper, other}, std::nullopt},
      {"Corvannis.app", {data, folder}, std::nullopt},
      {"Corvannis.app", {}, std::nullopt},
      {"Corvannis", {named}, "Corvannis"},
      {"corvannis.app", {named, data}, "Corvannis"},  // the only executable, not by name
      {"corvannis.app", {named, helper}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The bundle name is printed so a failing case can be told apart.
    EXPECT_EQ(chooseBundleExecutable(c.bundleName, c.entries), c.expected) << c.bundleName;
  }
}

}  // namespace
}  // namespace lensmoor::test
