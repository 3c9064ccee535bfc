/*
 * Checks how an executable's path maps to its bundle folder and that the main bundle URL resolves
 * at run time. A bundle is recognised only by the exact, case-sensitive ending
 * "<name>.app/Contents/MacOS/<executable>" with a nonempty name; any other path gives the folder
 * holding the executable.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_location.h"

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(BundleLocationTest, AppBundleExecutablesNameTheirBundleOthersTheirFolder) {
  // The innermost ".app" wins, doubled slashes vanish from the result, and a root-level executable
  // gives "/".
  const std::pair<std::string, std::string> cases[] = {
      {"/x/Corvannis.app/y/z.app/Contents/MacOS/quenby", "/x/Corvannis.app/y/z.app"},
      {"/x/Corvannis.app/Contents/MacOS/quenby", "/x/Corvannis.app"},
      {"/Corvannis.app/Contents/MacOS/Corvannis", "/Corvannis.app"},
      {"/x//z.app//Contents/MacOS/quenby", "/x/z.app"},
      // Not the bundle layout: the folder that holds the executable.
      {"/usr/local/bin/quenby", "/usr/local/bin"},
      {"/x/z.app/Contents/quenby", "/x/z.app/Contents"},
      {"/x/z.app/MacOS/quenby", "/x/z.app/MacOS"},
      {"/x/z/Contents/MacOS/quenby", "/x/z/Contents/MacOS"},
      {"/x/.app/Contents/MacOS/quenby", "/x/.app/Contents/MacOS"},
      {"/x/z.APP/Contents/MacOS/quenby", "/x/z.APP/Contents/MacOS"},
      {"/x/z.app/contents/macos/quenby", "/x/z.app/contents/macos"},
      {"/quenby", "/"},
  };
  for (const auto& [executable, bundle] : cases) {
    EXPECT_EQ(bundlePathForExecutablePath(executable), bundle) << executable;
  }
}

TEST(BundleLocationTest, MainBundleIsTheFolderOfThisTestExecutable) {
  // Resolves the /proc/self/exe link to the real file; the test binary is not laid out as a
  // bundle, so its folder is expected.
  const auto expected = std::filesystem::canonical("/proc/self/exe").parent_path().string();

  const auto url = Bundle::mainBundleURL();

  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path(), expected);
}

}  // namespace
}  // namespace lensmoor::test
