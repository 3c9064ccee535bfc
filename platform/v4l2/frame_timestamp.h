#pragma once

#include <linux/videodev2.h>

#include "platform/media/media_time.h"

namespace platform::v4l2 {

// Pure: when a dequeued frame was captured, on the monotonic host clock.
// The buffer's own time stamp when the driver flags it monotonic (it is
// taken closer to the sensor than anything later); else `dequeuedAt`. A
// flagged stamp that is empty or later than `dequeuedAt` is not believed.
MediaTime frameTimestamp(const v4l2_buffer& buffer, const MediaTime& dequeuedAt);

}  // namespace platform::v4l2
