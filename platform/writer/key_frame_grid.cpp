#include "platform/writer/key_frame_grid.h"

namespace platform {

KeyFrameGrid::KeyFrameGrid(std::int64_t origin, std::int64_t interval)
    : origin_(origin), interval_(interval > 0 ? interval : 1) {}

std::int64_t KeyFrameGrid::lineAfter(std::int64_t pts) const {
  // Floor division, so frames before the origin still find the next line.
  const std::int64_t offset = pts - origin_;
  std::int64_t k = offset / interval_;
  if (offset % interval_ != 0 && offset < 0) --k;
  return origin_ + (k + 1) * interval_;
}

bool KeyFrameGrid::forcesKeyFrame(std::int64_t pts) {
  if (nextLine_ && pts < *nextLine_) return false;
  nextLine_ = lineAfter(pts);
  return true;
}

}  // namespace platform
