/*
 * Checks which host bundle locateHostApplication picks from the path of the running bundle. The
 * expected results are the path up to the deepest component that is exactly "Corvannis.app", or
 * nothing when no component matches. A match must be a whole component with the same case, so
 * lookalikes such as a different case, an extra prefix or suffix, or a missing extension give
 * nothing.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "launcher/host_location.h"

namespace lensmoor::test {
using namespace launcher;
namespace {

using platform::URL;

// Where two components match, the inner one wins: "/x/Corvannis.app/y/Corvannis.app/z.app" expects
// "/x/Corvannis.app/y/Corvannis.app".
TEST(HostLocationTest, DeepestWholeCaseSensitiveComponentWins) {
  struct Case {
    std::string ownBundle;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"/x/Corvannis.app/y/z.app", "/x/Corvannis.app"},
      {"/x/Corvannis.app/y/Corvannis.app/z.app", "/x/Corvannis.app/y/Corvannis.app"},
      {"/x/Corvannis.app", "/x/Corvannis.app"},
      {"/Corvannis.app", "/Corvannis.app"},
      {"/x/Corvannis.app/Contents/MacOS", "/x/Corvannis.app"},
      {"/x y/Corvannis.app/caf\xC3\xA9.app", "/x y/Corvannis.app"},
      {"/x/corvannis.app/y/z.app", std::nullopt},
      {"/x/CORVANNIS.APP/z.app", std::nullopt},
      {"/x/MyCorvannis.app/z.app", std::nullopt},
      {"/x/Corvannis.app.old/z.app", std::nullopt},
      {"/x/Corvannis/z.app", std::nullopt},
      {"/x/Corvannis.ap/z.app", std::nullopt},
      {"/x/Corvannis.app z/z.app", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto host = locateHostApplication(URL::fileURLWithPath(c.ownBundle));
    // ASSERT ends the test on a mismatch, so the lines below only dereference a present result.
    ASSERT_EQ(host.has_value(), c.host.has_value()) << c.ownBundle;
    if (host) {
      EXPECT_EQ(host->path(), *c.host) << c.ownBundle;
      // Every found host must end in hostBundleName itself, which the passing cases show is
      // "Corvannis.app".
      EXPECT_EQ(host->lastPathComponent(), hostBundleName);
    }
  }
}

TEST(HostLocationTest, OwnBundleThatIsTheHostIsReturnedUnchanged) {
  // With and without a trailing slash, the bundle that is itself the host must come back equal to
  // the URL given.
  for (const char* text : {"file:///x/Corvannis.app", "file:///x/Corvannis.app/"}) {
    const auto own = URL::parse(text);
    ASSERT_TRUE(own.has_value());

    EXPECT_EQ(locateHostApplication(*own), own) << text;
  }
}

}  // namespace
}  // namespace lensmoor::test
