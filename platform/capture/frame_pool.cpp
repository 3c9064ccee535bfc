#include "platform/capture/frame_pool.h"

namespace platform {
namespace {

// Frames kept for reuse. A recording has at most four of a camera's frames
// alive at once in real time: one being filled, one waiting for the capture
// queue, one in the writer's backlog, one being converted or encoded
// (measured at 720p on two cores: 2 at 30 fps, 4 at 60). More would only
// keep the frames of a rare backlog burst resident (each 1.8 MB in YUYV at
// 720p); a burst allocates afresh and gives back the frames beyond these.
constexpr std::size_t kMaxFreeFrames = 4;

}  // namespace

FramePool::FramePool() : shelf_(std::make_shared<Shelf>()) {}

std::shared_ptr<MediaData> FramePool::acquire() {
  std::unique_ptr<MediaData> data;
  {
    MutexLock lock(shelf_->mutex);
    if (!shelf_->free.empty()) {
      data = std::move(shelf_->free.back());
      shelf_->free.pop_back();
    }
  }
  if (!data) data = std::make_unique<MediaData>();
  std::weak_ptr<Shelf> home = shelf_;
  return std::shared_ptr<MediaData>(data.release(), [home](MediaData* released) {
    std::unique_ptr<MediaData> owned(released);
    if (auto shelf = home.lock()) {
      MutexLock lock(shelf->mutex);
      if (shelf->free.size() < kMaxFreeFrames) shelf->free.push_back(std::move(owned));
    }
  });
}

}  // namespace platform
