#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/capture/capture_backend.h"

namespace lensmoor::test {
using namespace platform;
namespace {

const std::vector<DeviceType> kVideoTypes{DeviceType::externalUnknown, DeviceType::builtInWideAngleCamera};
const std::vector<DeviceType> kAudioTypes{DeviceType::externalUnknown, DeviceType::builtInMicrophone};

std::vector<std::string> namesOf(const std::vector<CaptureDeviceRef>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d->localizedName());
  return names;
}

// Points VIRTUAL_CAPTURE_DEVICES at a catalog file of its own for one test.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/lensmoor-catalog-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override {
    unsetenv("VIRTUAL_CAPTURE_DEVICES");
    setCaptureBackendForTesting(nullptr);
    std::remove(path_.c_str());
  }
  void useCatalog(const std::string& text) {
    std::ofstream(path_) << text;
    setenv("VIRTUAL_CAPTURE_DEVICES", path_.c_str(), 1);
    setCaptureBackendForTesting(nullptr);
  }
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
  EXPECT_EQ(discover(kVideoTypes, MediaType::video)[1], cameras[1]);
  EXPECT_NE(cameras[0]->uniqueID(), cameras[2]->uniqueID());
  EXPECT_TRUE(discover({DeviceType::builtInWideAngleCamera}, MediaType::video).empty());
  EXPECT_TRUE(discover({DeviceType::builtInMicrophone}, MediaType::audio).empty());
}

TEST_F(DiscoveryTest, WithoutACatalogThereAreNoDevicesYet) {
  unsetenv("VIRTUAL_CAPTURE_DEVICES");
  setCaptureBackendForTesting(nullptr);
  EXPECT_TRUE(discover(kVideoTypes, MediaType::video).empty());
  EXPECT_TRUE(discover(kAudioTypes, MediaType::audio).empty());
}

TEST_F(DiscoveryTest, ABadCatalogEndsTheProcessWithOneLine) {
  // The default death-test style forks without re-running the test, so the
  // child sees this test's catalog file; no thread runs at this point.
  struct Case {
    const char* text;
    const char* reason;  // regular expression
  } cases[] = {
      {"{\"cameras\": 5}", "cameras: must be a list"},
      {"not json", "parse error at line 1, column 2: .*"},
  };
  for (const Case& c : cases) {
    useCatalog(c.text);
    EXPECT_EXIT(captureBackend(), ::testing::ExitedWithCode(1),
                "^Invalid virtual device catalog '" + path_ + "': " + c.reason + "\n$")
        << c.text;
  }
  setenv("VIRTUAL_CAPTURE_DEVICES", "/nonexistent/devices.json", 1);
  setCaptureBackendForTesting(nullptr);
  EXPECT_EXIT(discover(kVideoTypes, MediaType::video), ::testing::ExitedWithCode(1),
              "^Invalid virtual device catalog '/nonexistent/devices.json': No such file or directory\n$");
}

}  // namespace
}  // namespace lensmoor::test
