#include "platform/capture/frame_pool.h"

namespace platform {
namespace {

// Frames kept for reuse: more than an encoder holds back at 30 fps, few
// enough that an idle pool costs little (8 at 1080p is 24 MB).
constexpr std::size_t kMaxFreeFrames = 8;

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
