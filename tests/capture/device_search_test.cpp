/*
 * Checks device lookup by name prefix: nameBeginsWith decides whether a device name starts with
 * the request, searchDevice walks devices of one media type in discovery order and stops at the
 * first match, and deviceNotFoundMessage turns the request and the examined names into an error
 * text. The search tests install their devices through ScopedFakeBackend before calling
 * searchDevice.
 */
#include "capture/device_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/capture/support/fake_capture_backend.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {
namespace {

using test::FakeCaptureDevice;
using test::ScopedFakeBackend;

// One prefix check: whether `name` begins with `requested`, and the expected answer.
struct PrefixCase {
  std::string name;
  std::string requested;
  bool matches;
};

// gtest prints a parameter through this overload, so a failing case shows both strings instead of
// the struct's raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << "'" << c.name << "' begins with '" << c.requested << "'"; }

class NameBeginsWithTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(NameBeginsWithTest, ComparesWholeCharactersUpToCanonicalEquivalence) {
  const PrefixCase& c = GetParam();

  // The cases make the comparison case-sensitive and exact for ASCII. An empty request matches
  // every name, even an empty one. Precomposed and decomposed forms compare equal, with marks in
  // either order. A request that stops inside a multi-code-point character, or inside one
  // character's bytes, does not match. Compatibility forms stay distinct, and each invalid UTF-8
  // byte counts as a character of its own.
  EXPECT_EQ(nameBeginsWith(c.name, c.requested), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameBeginsWithTest,
    ::testing::Values(PrefixCase{"Bench Camera", "Bench", true}, PrefixCase{"Bench Camera", "Bench Camera", true},
                      PrefixCase{"Bench Camera", "", true}, PrefixCase{"", "", true},
                      PrefixCase{"Bench Camera", "bench", false}, PrefixCase{"Bench Camera", "Bench Camera 2", false},
                      PrefixCase{"", "B", false},
                      // Precomposed and decomposed forms are the same characters.
                      PrefixCase{"Caf\u00e9 Cam", "Cafe\u0301", true}, PrefixCase{"Cafe\u0301 Cam", "Caf\u00e9", true},
                      PrefixCase{"\u1e69 Cam", "s\u0323\u0307", true},  // marks in canonical order
                      PrefixCase{"s\u0307\u0323 Cam", "\u1e69", true},
                      // A prefix that ends inside a character does not match it.
                      PrefixCase{"Caf\u00e9 Cam", "Caf", true}, PrefixCase{"Caf\u00e9 Cam", "Cafe", false},
                      PrefixCase{"Cafe\u0301 Cam", "Cafe", false}, PrefixCase{"\u1e69 Cam", "s\u0323", false},
                      PrefixCase{"\uac01 Cam", "\uac00", false},  // Hangul: 각 does not begin with 가
                      PrefixCase{"\U0001F468\u200D\U0001F469 Cam", "\U0001F468", false},
                      PrefixCase{"\U0001F1EB\U0001F1F7 Cam", "\U0001F1EB", false},
                      // Canonical, not compatibility, equivalence.
                      PrefixCase{"\uFB01 Cam", "fi", false},
                      // A request cut inside a character's bytes is no prefix of it.
                      PrefixCase{"Caf\u00e9 Cam", "Caf\xc3", false}, PrefixCase{"\U0001F3A5 Cam", "\xf0\x9f", false},
                      // Bytes that are not UTF-8 are characters of their own.
                      PrefixCase{"\xff\xfe Cam", "\xff", true}, PrefixCase{"\xff\xfe Cam", "\xfe", false},
                      PrefixCase{"Caf\xc3 Cam", "Caf\xc3", true}, PrefixCase{"Cafe\xcc\x81 \xff", "Cafe", false}));

TEST(DeviceSearchTest, TakesTheFirstMatchInDiscoveryOrderAndListsTheNamesExamined) {
  ScopedFakeBackend backend({FakeCaptureDevice::camera("Studio Left"), FakeCaptureDevice::camera("Bench Camera A"),
                             FakeCaptureDevice::camera("Bench Camera B"), FakeCaptureDevice::camera("Bench Camera C")});

  // Three devices begin with "Bench". The result is the first of them, and `names` holds every
  // device looked at up to and including it, so the later two are absent.
  const auto result = searchDevice(videoDeviceTypes(), platform::MediaType::video, "Bench");

  ASSERT_NE(result.device, nullptr);
  EXPECT_EQ(result.device->localizedName(), "Bench Camera A");
  EXPECT_EQ(result.names, (std::vector<std::string>{"Studio Left", "Bench Camera A"}));
}

TEST(DeviceSearchTest, EmptyNameTakesTheFirstDevice) {
  ScopedFakeBackend backend({FakeCaptureDevice::camera("First"), FakeCaptureDevice::camera("Second")});

  // An empty request is a prefix of every name, so the first device discovered is taken.
  const auto result = searchDevice(videoDeviceTypes(), platform::MediaType::video, "");

  ASSERT_NE(result.device, nullptr);
  EXPECT_EQ(result.device->localizedName(), "First");
}

TEST(DeviceSearchTest, NoMatchExaminesEveryDeviceOfTheMediaType) {
  ScopedFakeBackend backend({FakeCaptureDevice::camera("Bench Camera"),
                             FakeCaptureDevice::microphone("Bench Microphone"),
                             FakeCaptureDevice::camera("Desk Camera")});

  // The microphone never appears among the video names, so only devices of the requested media
  // type are examined. With no match, all of them are listed in discovery order.
  const auto video = searchDevice(videoDeviceTypes(), platform::MediaType::video, "bench");
  // "Bench Mic" is a prefix of the only microphone, so examining stops there.
  const auto audio = searchDevice(audioDeviceTypes(), platform::MediaType::audio, "Bench Mic");

  EXPECT_EQ(video.device, nullptr);
  EXPECT_EQ(video.names, (std::vector<std::string>{"Bench Camera", "Desk Camera"}));
  ASSERT_NE(audio.device, nullptr);
  EXPECT_EQ(audio.names, (std::vector<std::string>{"Bench Microphone"}));
}

TEST(DeviceSearchTest, NoDeviceAtAll) {
  ScopedFakeBackend backend({});

  // With no devices, even the empty request, which matches any name, finds nothing and examines
  // nothing.
  const auto result = searchDevice(videoDeviceTypes(), platform::MediaType::video, "");

  EXPECT_EQ(result.device, nullptr);
  EXPECT_TRUE(result.names.empty());
}

TEST(DeviceSearchTest, DiscoveriesAskForTheirDeviceTypesInOrder) {
  using platform::DeviceType;
  // Both the members and their order are pinned: each list starts with externalUnknown and ends
  // with the built-in type for its medium.
  EXPECT_EQ(videoDeviceTypes(),
            (std::vector<DeviceType>{DeviceType::externalUnknown, DeviceType::builtInWideAngleCamera}));
  EXPECT_EQ(audioDeviceTypes(), (std::vector<DeviceType>{DeviceType::externalUnknown, DeviceType::builtInMicrophone}));
}

// An error-message case: the request, the names that were examined, and the exact text expected.
struct MessageCase {
  std::string requested;
  std::vector<std::string> names;
  std::string message;
};

class DeviceNotFoundMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DeviceNotFoundMessageTest, QuotesTheRequestAndEscapesTheNames) {
  const MessageCase& c = GetParam();

  EXPECT_EQ(deviceNotFoundMessage(c.requested, c.names), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DeviceNotFoundMessageTest,
    ::testing::Values(MessageCase{"Cam", {}, "Could not find input device 'Cam'. Available devices are: []"},
                      MessageCase{"", {"A"}, "Could not find input device ''. Available devices are: [\"A\"]"},
                      MessageCase{"x",
                                  {"Bench Camera", "Desk \"Pro\"", "C:\\cams"},
                                  "Could not find input device 'x'. Available devices are: "
                                  "[\"Bench Camera\", \"Desk \\\"Pro\\\"\", \"C:\\\\cams\"]"},
                      MessageCase{"x",
                                  {"line\nbreak\ttab\x1b[2J\x7f", "c1\u009b", "Caf\u00e9"},
                                  "Could not find input device 'x'. Available devices are: "
                                  "[\"line\\u000Abreak\\u0009tab\\u001B[2J\\u007F\", \"c1\\u009B\", "
                                  "\"Caf\u00e9\"]"},
                      MessageCase{"x",
                                  {std::string("nul\0end", 7)},
                                  "Could not find input device 'x'. Available devices are: [\"nul\\u0000end\"]"}));

}  // namespace
}  // namespace lensmoor::test
