// "lensmoor --list" on virtual devices: the JSON that a reader gets back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/capture/support/recorder_process.h"
#include "tests/capture/support/virtual_catalog.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

using nlohmann::json;
using test::CatalogCamera;
using test::CatalogMicrophone;

// Builds the per-size value that the listing prints: the minimum and maximum frame rate of one
// range.
json range(double minRate, double maxRate) { return json{{"min", minRate}, {"max", maxRate}}; }

// Four formats cover the rules. 1280x720 appears twice and keeps the later range 5–25. 1920x1080
// keeps its last range, 60–60. 960x540 has no range and is left out.
const CatalogCamera kBenchCamera{
    "Bench Camera",
    {{1280, 720, {{1, 30}}}, {1920, 1080, {{1, 30}, {60, 60}}}, {1280, 720, {{5, 25}}}, {960, 540, {}}}};

struct ListingCase {
  std::string title;
  std::vector<CatalogCamera> cameras;
  std::vector<CatalogMicrophone> microphones;
  std::vector<std::string> arguments;
  json expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.title; }

class DeviceListingTest : public ::testing::TestWithParam<ListingCase> {};

// Runs the recorder as its own process on a catalog written to a temporary folder. A listing must
// exit 0, write nothing to standard error, and end its output with the closing brace and a line
// break.
TEST_P(DeviceListingTest, PrintsTheCamerasAsJson) {
  const ListingCase& c = GetParam();
  test::TemporaryFolder folder{"lensmoor-capture"};
  const auto catalog = folder.write("catalog.json", test::catalogText(c.cameras, c.microphones));

  const test::ProcessResult run = test::runRecorder(catalog, c.arguments);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  ASSERT_TRUE(run.standardOutput.ends_with("}\n")) << run.standardOutput;
  EXPECT_EQ(json::parse(run.standardOutput), c.expected) << run.standardOutput;
}

// The cases show that microphones are never listed, that other well-formed options beside "--list"
// do not alter the output, and that a later camera with the same name replaces the earlier one's
// sizes.
INSTANTIATE_TEST_SUITE_P(
    Catalogs, DeviceListingTest,
    ::testing::Values(ListingCase{"the bench camera, microphones left out",
                                  {kBenchCamera},
                                  {{"Bench Microphone"}},
                                  {"--list"},
                                  json{{"Bench Camera", {{"1280x720", range(5, 25)}, {"1920x1080", range(60, 60)}}}}},
                      ListingCase{"other well-formed options change nothing",
                                  {kBenchCamera},
                                  {},
                                  {"-v", "Nothing", "-o", "/tmp/clip.MP4", "-b", "2m", "-l"},
                                  json{{"Bench Camera", {{"1280x720", range(5, 25)}, {"1920x1080", range(60, 60)}}}}},
                      ListingCase{"empty catalog", {}, {{"Bench Microphone"}}, {"--list"}, json::object()},
                      ListingCase{"two cameras of one name: the later one's sizes",
                                  {{"Twin", {{640, 480, {{1, 15}}}, {1280, 720, {{1, 30}}}}},
                                   {"Solo", {}},
                                   {"Twin", {{1280, 720, {{2, 24}}}}}},
                                  {},
                                  {"--list"},
                                  json{{"Twin", {{"1280x720", range(2, 24)}}}, {"Solo", json::object()}}}));

// Even with no cameras, the output is an object followed by a line break, not an empty text.
TEST(DeviceListingTest, EmptyCatalogPrintsAnEmptyObjectAndALineBreak) {
  test::TemporaryFolder folder{"lensmoor-capture"};
  const auto catalog = folder.write("catalog.json", test::catalogText({}));

  const test::ProcessResult run = test::runRecorder(catalog, {"--list"});

  EXPECT_EQ(run.standardOutput, "{}\n");
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.status, 0);
}

// Nesting is two spaces per level: camera names at two spaces, sizes at four, and "min"/"max" at
// six.
TEST(DeviceListingTest, OutputIsIndentedByNestingLevel) {
  test::TemporaryFolder folder{"lensmoor-capture"};
  const auto catalog = folder.write("catalog.json", test::catalogText({kBenchCamera}));

  const test::ProcessResult run = test::runRecorder(catalog, {"--list"});

  EXPECT_NE(run.standardOutput.find("\n  \"Bench Camera\": {\n    \""), std::string::npos) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("\n      \"max\": "), std::string::npos) << run.standardOutput;
}

}  // namespace
}  // namespace lensmoor::test
