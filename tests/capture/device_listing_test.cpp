/*
 * Checks listingMap, which maps each camera name to an object keyed by "WIDTHxHEIGHT", each
 * holding the min and max of that size's last frame-rate range; it also checks listDevices, which
 * prints that map as indented JSON for the cameras of a fake backend. Formats without ranges add
 * nothing, and a later camera of the same name replaces the earlier one. A camera name that is not
 * UTF-8 makes listDevices end the process with status 1 and one line on standard error.
 */
#include "capture/device_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/capture/support/fake_capture_backend.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {
namespace {

using nlohmann::json;
using test::videoFormat;

json range(double minRate, double maxRate) { return json{{"min", minRate}, {"max", maxRate}}; }

struct ListingCase {
  std::string title;
  std::vector<ListedCamera> cameras;
  json expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.title; }

class ListingMapTest : public ::testing::TestWithParam<ListingCase> {};

// The listing's indented dump is attached to a failure, so a mismatch shows the whole map.
TEST_P(ListingMapTest, KeepsTheLastRangeOfEachSizeAndTheLastCameraOfEachName) {
  const ListingCase& c = GetParam();

  const json listing = listingMap(c.cameras);

  EXPECT_EQ(listing, c.expected) << listing.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ListingMapTest,
    ::testing::Values(ListingCase{"no camera", {}, json::object()},
                      ListingCase{"the bench camera",
                                  {{"Bench Camera",
                                    {videoFormat(1280, 720, {{1, 30}}), videoFormat(1920, 1080, {{1, 30}, {60, 60}}),
                                     videoFormat(1280, 720, {{5, 25}}), videoFormat(960, 540, {})}}},
                                  json{{"Bench Camera", {{"1280x720", range(5, 25)}, {"1920x1080", range(60, 60)}}}}},
                      ListingCase{"a later format of the same size without ranges",
                                  {{"Cam", {videoFormat(1280, 720, {{1, 30}}), videoFormat(1280, 720, {})}}},
                                  json{{"Cam", {{"1280x720", range(1, 30)}}}}},
                      ListingCase{"camera without formats or without ranges",
                                  {{"Bare", {}}, {"Rangeless", {videoFormat(640, 480, {})}}},
                                  json{{"Bare", json::object()}, {"Rangeless", json::object()}}},
                      ListingCase{"two cameras of one name",
                                  {{"Twin", {videoFormat(640, 480, {{1, 15}}), videoFormat(1280, 720, {{1, 30}})}},
                                   {"Other", {videoFormat(320, 240, {{1, 60}})}},
                                   {"Twin", {videoFormat(1280, 720, {{2, 24}})}}},
                                  json{{"Twin", {{"1280x720", range(2, 24)}}}, {"Other", {{"320x240", range(1, 60)}}}}},
                      ListingCase{"fractional rates and unusual sizes",
                                  {{"Odd", {videoFormat(-1, 0, {{7.5, 29.97}})}}},
                                  json{{"Odd", {{"-1x0", range(7.5, 29.97)}}}}}));

// The microphone in the backend does not appear. The camera name is found at two spaces of
// indentation, as in the pretty output.
TEST(ListDevicesTest, PrintsPrettyJsonOfTheCamerasOnly) {
  test::ScopedFakeBackend backend({test::FakeCaptureDevice::camera("Bench Camera", {videoFormat(1280, 720, {{1, 30}})}),
                                   test::FakeCaptureDevice::microphone("Bench Microphone")});
  ::testing::internal::CaptureStdout();

  listDevices();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(printed.ends_with("}\n"));
  EXPECT_NE(printed.find("\n  \"Bench Camera\""), std::string::npos) << printed;
  EXPECT_EQ(json::parse(printed), (json{{"Bench Camera", {{"1280x720", range(1, 30)}}}}));
}

TEST(ListDevicesDeathTest, NameThatIsNotUtf8CannotBeSerialised) {
  // The threadsafe style runs the death test in a fresh process. The fake backend is created
  // inside the statement, so it exists in that process where listDevices runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedFakeBackend backend(
            {test::FakeCaptureDevice::camera("Bad \xff name", {videoFormat(1280, 720, {{1, 30}})})});
        listDevices();
      },
      ::testing::ExitedWithCode(1), "^Failed to serialize JSON data\n$");
}

}  // namespace
}  // namespace lensmoor::test
