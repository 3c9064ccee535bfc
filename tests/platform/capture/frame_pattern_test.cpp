#include "platform/virtual/frame_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

const std::uint8_t* lumaOf(const MediaData& data) { return data.bytes.data() + data.planeOffset[0]; }

TEST(FramePatternTest, CellCodeDecodesToTheSequenceNumber) {
  // Setup: numbers that set each bit alone and together, at every preset
  // size and an odd one.
  const std::uint64_t numbers[] = {0, 1, 2, 0x8000, 0x5555, 0xAAAA, 0xFFFF, 12345, 65536 + 7};
  const VideoDimensions sizes[] = {{320, 240}, {640, 480}, {960, 540}, {1280, 720}, {1920, 1080}, {33, 17}};
  for (const VideoDimensions size : sizes) {
    for (const std::uint64_t number : numbers) {
      // Exercise
      const auto frame = makePatternFrame(size, number, false);

      // Verification
      const auto code = decodeSequenceCode(lumaOf(*frame), size.width, size.height, frame->planeStride[0]);
      ASSERT_TRUE(code) << size.width << "x" << size.height << " #" << number;
      EXPECT_EQ(*code, number % 65536) << size.width << "x" << size.height;
    }
  }
}

TEST(FramePatternTest, LayoutIsYuv420WithExactLevels) {
  const VideoDimensions size{1280, 720};
  const auto frame = makePatternFrame(size, 0x8001, false);
  const std::uint8_t* luma = lumaOf(*frame);

  ASSERT_EQ(frame->bytes.size(), 1280u * 720u * 3u / 2u);
  EXPECT_EQ(frame->planeStride[0], 1280);
  EXPECT_EQ(frame->planeStride[1], 640);
  EXPECT_EQ(frame->planeOffset[2] - frame->planeOffset[1], 640u * 360u);
  // Cell 0 (bit 15) and cell 15 (bit 0) white, cell 1 black; band is 90 rows.
  EXPECT_EQ(luma[0], kLumaWhite);
  EXPECT_EQ(luma[89 * 1280 + 1279], kLumaWhite);
  EXPECT_EQ(luma[80], kLumaBlack);
  EXPECT_NE(luma[90 * 1280 + 640], kLumaWhite);  // below the band: not a flash
  EXPECT_TRUE(std::all_of(frame->bytes.begin() + static_cast<std::ptrdiff_t>(frame->planeOffset[1]), frame->bytes.end(),
                          [](std::uint8_t v) { return v == kChromaNeutral; }));
}

TEST(FramePatternTest, DecodingSurvivesNoiseAndRejectsWhatIsNoCode) {
  // Setup: heavy noise on every pixel, as a lossy codec would leave.
  const VideoDimensions size{640, 480};
  const auto frame = makePatternFrame(size, 0xBEEF, true);
  std::vector<std::uint8_t> noisy(lumaOf(*frame), lumaOf(*frame) + 640 * 480);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> noise(-30, 30);
  for (auto& v : noisy) v = static_cast<std::uint8_t>(std::clamp(v + noise(random), 0, 255));

  // Exercise and verify
  EXPECT_EQ(decodeSequenceCode(noisy.data(), 640, 480, 640), 0xBEEF);
  EXPECT_TRUE(isFlashFrame(noisy.data(), 640, 480, 640));

  const std::vector<std::uint8_t> grey(640 * 480, 128);
  EXPECT_EQ(decodeSequenceCode(grey.data(), 640, 480, 640), std::nullopt);
  EXPECT_FALSE(isFlashFrame(grey.data(), 640, 480, 640));
  EXPECT_EQ(decodeSequenceCode(noisy.data(), 15, 480, 640), std::nullopt);  // too narrow for 16 cells
}

TEST(FramePatternTest, FlashIsWhiteBelowTheCodeOnly) {
  const auto plain = makePatternFrame({320, 240}, 3, false);
  const auto flash = makePatternFrame({320, 240}, 3, true);
  EXPECT_FALSE(isFlashFrame(lumaOf(*plain), 320, 240, 320));
  EXPECT_TRUE(isFlashFrame(lumaOf(*flash), 320, 240, 320));
  EXPECT_EQ(decodeSequenceCode(lumaOf(*flash), 320, 240, 320), 3);
  // A stride wider than the picture is honoured.
  std::vector<std::uint8_t> padded(400 * 240, 0);
  for (int y = 0; y < 240; ++y) std::copy_n(lumaOf(*flash) + y * 320, 320, padded.begin() + y * 400);
  EXPECT_TRUE(isFlashFrame(padded.data(), 320, 240, 400));
  EXPECT_EQ(decodeSequenceCode(padded.data(), 320, 240, 400), 3);
}

}  // namespace
}  // namespace lensmoor::test
