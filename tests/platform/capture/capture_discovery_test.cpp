/*
 * Tests device discovery through the program's own backend choice, driven by a JSON catalog named
 * in VIRTUAL_CAPTURE_DEVICES. The fixture installs chooseCaptureBackend as the backend factory and
 * owns a temporary catalog file; useCatalog writes it, points the variable at it and clears the
 * testing backend so the next discovery builds one from the new catalog. TearDown undoes each of
 * these so no state passes to the next test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/backend_choice/backend_choice.h"
#include "platform/capture/capture_backend.h"

namespace lensmoor::test {
using namespace platform;
namespace {

// Both lists include externalUnknown, the only type the catalog devices answer to.
const std::vector<DeviceType> kVideoTypes{DeviceType::externalUnknown, DeviceType::builtInWideAngleCamera};
const std::vector<DeviceType> kAudioTypes{DeviceType::externalUnknown, DeviceType::builtInMicrophone};

std::vector<std::string> namesOf(const std::vector<CaptureDeviceRef>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d->localizedName());
  return names;
}

// Points VIRTUAL_CAPTURE_DEVICES at a catalog file of its own for one test,
// with the program's choice of backend behind discovery.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setCaptureBackendFactory([] { return chooseCaptureBackend().value(); });
    // mkstemp replaces the X's and creates the file; only the path is kept, so the descriptor is
    // closed at once.
    char name[] = "/tmp/lensmoor-catalog-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override {
    unsetenv("VIRTUAL_CAPTURE_DEVICES");
    setCaptureBackendFactory(nullptr);
    setCaptureBackendForTesting(nullptr);
    std::remove(path_.c_str());
  }
  void useCatalog(const std::string& text) {
    std::ofstream(path_) << text;
    setenv("VIRTUAL_CAPTURE_DEVICES", path_.c_str(), 1);
    setCaptureBackendForTesting(nullptr);
  }
  // Position is left unspecified, so only the types and the medium filter the devices.
  std::vector<CaptureDeviceRef> discover(const std::vector<DeviceType>& types, MediaType mediaType) {
    return CaptureDeviceDiscoverySession::discoverySession(types, mediaType, DevicePosition::unspecified).devices();
  }
  std::string path_;
};

TEST_F(DiscoveryTest, FindsTheCatalogDevicesInCatalogOrder) {
  // Setup
  useCatalog(R"({"cameras": [{"name": "Zeta Cam"}, {"name": "Alpha Cam"}, {"name": "Zeta Cam"}],
                 "microphones": [{"name": "Mic B"}, {"name": "Mic A"}]})");

  // Exercise
  const auto cameras = discover(kVideoTypes, MediaType::video);
  const auto microphones = discover(kAudioTypes, MediaType::audio);

  // Verification: each discovery finds its own medium, in catalog order,
  // and the same objects every time.
  EXPECT_EQ(namesOf(cameras), (std::vector<std::string>{"Zeta Cam", "Alpha Cam", "Zeta Cam"}));
  EXPECT_EQ(namesOf(microphones), (std::vector<std::string>{"Mic B", "Mic A"}));
  // A second discovery hands back the very same device object, not an equal copy.
  EXPECT_EQ(discover(kVideoTypes, MediaType::video)[1], cameras[1]);
  // Devices with the same name still get distinct IDs.
  EXPECT_NE(cameras[0]->uniqueID(), cameras[2]->uniqueID());
  // Catalog devices are not built-in types, so a built-in-only search finds none.
  EXPECT_TRUE(discover({DeviceType::builtInWideAngleCamera}, MediaType::video).empty());
  EXPECT_TRUE(discover({DeviceType::builtInMicrophone}, MediaType::audio).empty());
}

TEST_F(DiscoveryTest, WithoutACatalogThereAreNoDevicesYet) {
  unsetenv("VIRTUAL_CAPTURE_DEVICES");
  setCaptureBackendForTesting(nullptr);
  EXPECT_TRUE(discover(kVideoTypes, MediaType::video).empty());
  EXPECT_TRUE(discover(kAudioTypes, MediaType::audio).empty());
}

TEST_F(DiscoveryTest, ABadCatalogIsRefusedWithOneLine) {
  struct Case {
    const char* text;    // nullptr: no such file
    const char* reason;  // regular expression
  } cases[] = {
      {"{\"cameras\": 5}", "cameras: must be a list"},
      {"not json", "parse error at line 1, column 2: .*"},
      {nullptr, "No such file or directory"},
  };
  // Each case leaves the variable pointing at a catalog that cannot load, either written to the
  // fixture's file or a path that does not exist.
  for (const Case& c : cases) {
    std::string path = "/nonexistent/devices.json";
    if (c.text) {
      useCatalog(c.text);
      path = path_;
    } else {
      setenv("VIRTUAL_CAPTURE_DEVICES", path.c_str(), 1);
    }

    const Result<std::shared_ptr<CaptureBackend>> backend = chooseCaptureBackend();

    ASSERT_FALSE(backend.ok()) << path;
    // MatchesRegex must match the whole message, so the fixed prefix and the quoted path are
    // checked exactly.
    EXPECT_THAT(backend.error().localizedDescription,
                ::testing::MatchesRegex("Invalid virtual device catalog '" + path + "': " + c.reason));
  }
}

// Runs outside the fixture, so no backend factory or catalog is installed.
TEST(DiscoveryWithoutChoiceTest, FindsNoDevices) {
  setCaptureBackendForTesting(nullptr);
  EXPECT_TRUE(
      CaptureDeviceDiscoverySession::discoverySession(kVideoTypes, MediaType::video, DevicePosition::unspecified)
          .devices()
          .empty());
}

}  // namespace
}  // namespace lensmoor::test
