#include <gtest/gtest.h>

#include "platform/alsa/alsa_capture_backend.h"
#include "platform/capture/capture_device_input.h"
#include "tests/platform/alsa/support/alsa_test_configuration.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::alsa;
namespace {

TEST(AlsaDiscovery, ListsCapturePcmsFromTheHintsByDescription) {
  // Setup
  useTestAlsaConfiguration();
  AlsaCaptureBackend backend;
  // Exercise
  const std::vector<CaptureDeviceRef> devices = backend.devices();
  // Verification: the PCM that cannot open for capture and the one without
  // a hint are missing; the one without a description goes by its name.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->localizedName(), "Lensmoor Test Tone");
  EXPECT_EQ(devices[0]->uniqueID(), "lensmoor_tone");
  EXPECT_EQ(devices[0]->audioFormat(), (AudioFormat{48000, 1}));
  EXPECT_EQ(devices[1]->localizedName(), "lensmoor_tone_stereo");
  EXPECT_EQ(devices[1]->audioFormat(), (AudioFormat{44100, 2}));
  for (const CaptureDeviceRef& device : devices) {
    EXPECT_EQ(device->mediaType(), MediaType::audio);
    EXPECT_TRUE(device->formats().empty());
    EXPECT_FALSE(device->lockForConfiguration().has_value());
  }
}

TEST(AlsaDiscovery, AMicrophoneFoundAgainIsTheSameDevice) {
  // Setup
  useTestAlsaConfiguration();
  AlsaCaptureBackend backend;
  const std::vector<CaptureDeviceRef> first = backend.devices();
  ASSERT_FALSE(first.empty());
  Error error;
  auto input = CaptureDeviceInput::create(first[0], &error);
  ASSERT_NE(input, nullptr) << error.localizedDescription;
  // Exercise
  const std::vector<CaptureDeviceRef> second = backend.devices();
  // Verification
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i], first[i]);
}

TEST(AlsaDiscovery, APcmThatCannotCaptureGivesNoInput) {
  // Setup: listed in the hints, but every capture open fails.
  useTestAlsaConfiguration();
  auto microphone = std::make_shared<AlsaMicrophone>("lensmoor_broken", "Lensmoor Broken Tone", AudioFormat{48000, 1},
                                                     MicrophoneOptions());
  // Exercise
  Error error;
  auto input = CaptureDeviceInput::create(microphone, &error);
  // Verification
  EXPECT_EQ(input, nullptr);
  EXPECT_NE(error.localizedDescription.find("'lensmoor_broken'"), std::string::npos) << error.localizedDescription;
}

}  // namespace
}  // namespace lensmoor::test
