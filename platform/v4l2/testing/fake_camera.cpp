/*
 * Colours one pixel by quadrant: luma by left or right half, U by top or bottom half, and V by
 * whether the two agree.
 */
#include "platform/v4l2/testing/fake_camera.h"

namespace platform::v4l2 {

FakePixel fakePicturePixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  const bool left = x < width / 2;
  const bool top = y < height / 2;
  FakePixel pixel;
  pixel.y = left ? 64 : 192;
  pixel.u = top ? 96 : 160;
  pixel.v = left == top ? 80 : 176;
  return pixel;
}

}  // namespace platform::v4l2
