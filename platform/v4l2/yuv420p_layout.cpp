/*
 * Sizes a picture's planes for yuv420p: a full-size luma plane and two half-size chroma planes,
 * with row strides rounded up to 32 bytes.
 */
#include "platform/v4l2/yuv420p_layout.h"

#include <cstddef>

namespace platform::v4l2 {
namespace {

// libswscale's vector code writes rows in 32-byte steps at most.
constexpr std::int32_t kRowAlignment = 32;

// Rounds up to a multiple of 32: 33 gives 64, and 1280 stays 1280.
std::int32_t aligned(std::int32_t bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

}  // namespace

void layOutYuv420p(MediaData& picture, VideoDimensions size) {
  // Odd sizes round up, so a 1919-wide picture gets 960 chroma columns.
  const std::int32_t chromaWidth = (size.width + 1) / 2;
  const std::int32_t chromaHeight = (size.height + 1) / 2;
  picture.planeStride = {aligned(size.width), aligned(chromaWidth), aligned(chromaWidth)};
  const std::size_t lumaBytes =
      static_cast<std::size_t>(picture.planeStride[0]) * static_cast<std::size_t>(size.height);
  const std::size_t chromaBytes =
      static_cast<std::size_t>(picture.planeStride[1]) * static_cast<std::size_t>(chromaHeight);
  picture.planeOffset = {0, lumaBytes, lumaBytes + chromaBytes};
  // For 1280x720: luma is 1280×720 = 921600 bytes and each chroma plane is 640×360 = 230400 bytes,
  // so the buffer totals 1382400 bytes.
  picture.bytes.resize(lumaBytes + 2 * chromaBytes);
}

}  // namespace platform::v4l2
