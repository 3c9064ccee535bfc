#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Decides which video frames must be key frames so that segments start on a
// fixed grid of capture time: the first frame, then the first frame at or
// after each grid line (origin + k * interval). A frame that skips several
// lines forces one key frame. Times are ticks of one time base.
// Owner: the writer's thread.
class KeyFrameGrid {
 public:
  KeyFrameGrid(std::int64_t origin, std::int64_t interval);

  // Called once per frame, in increasing pts order.
  bool forcesKeyFrame(std::int64_t pts);

 private:
  std::int64_t lineAfter(std::int64_t pts) const;

  std::int64_t origin_;
  std::int64_t interval_;
  std::optional<std::int64_t> nextLine_;
};

}  // namespace platform
