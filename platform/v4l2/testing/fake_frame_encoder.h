#pragma once

#include <cstdint>
#include <vector>

namespace platform::v4l2 {

// The bytes a fake camera puts in a buffer for its picture
// (fakePicturePixel). Pure.
std::vector<std::uint8_t> fakeYuyvFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerLine);
std::vector<std::uint8_t> fakeNv12Frame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerLine);
// A baseline JPEG in full range, as cameras send (libavcodec's encoder).
// Empty when the encoder is missing.
std::vector<std::uint8_t> fakeJpegFrame(std::uint32_t width, std::uint32_t height);

}  // namespace platform::v4l2
