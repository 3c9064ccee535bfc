#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/foundation/mutex.h"
#include "platform/media/sample_buffer.h"

namespace platform {

// Recycles frame memory: a frame whose last reference goes away returns to
// the pool instead of to the allocator, so a streaming camera neither maps
// fresh pages nor zeroes them for every frame, the slow part of making a
// frame. Frames may outlive the pool.
// Thread-safe: frames come back on whichever thread releases them.
class FramePool {
 public:
  FramePool();
  // Memory for one frame, holding whatever an earlier frame left in it.
  std::shared_ptr<MediaData> acquire();

 private:
  struct Shelf {
    Mutex mutex;
    std::vector<std::unique_ptr<MediaData>> free LENSMOOR_GUARDED_BY(mutex);
  };
  std::shared_ptr<Shelf> shelf_;
};

}  // namespace platform
