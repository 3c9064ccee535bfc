// A catalog the recorder cannot use: one line on standard error and status 1,
// whether it lists or records, before anything else is printed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/capture/support/recorder_process.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor {
namespace {

TEST(DeviceBackendTest, AnUnusableCatalogEndsTheProgramWithOneLine) {
  // Setup
  test::TemporaryFolder folder{"lensmoor-capture"};
  struct Case {
    std::string catalog;  // empty: no such file
    std::string reason;
    std::vector<std::string> arguments;
  } cases[] = {
      {R"({"cameras": 5})", "cameras: must be a list", {"--list"}},
      {R"({"cameras": 5})", "cameras: must be a list", {"-v", "Bench Camera"}},
      {"", "No such file or directory", {"-v", "Bench Camera", "-o", (folder / "clip.mp4").string()}},
  };
  for (const Case& c : cases) {
    const auto path = c.catalog.empty() ? folder.path() / "missing.json" : folder.write("catalog.json", c.catalog);

    // Exercise
    const test::ProcessResult run = test::runRecorder(path, c.arguments);

    // Verification
    EXPECT_EQ(run.standardError, "Invalid virtual device catalog '" + path.string() + "': " + c.reason + "\n")
        << c.arguments[0];
    EXPECT_EQ(run.standardOutput, "") << c.arguments[0];
    EXPECT_EQ(run.status, 1) << c.arguments[0];
  }
}

}  // namespace
}  // namespace lensmoor
