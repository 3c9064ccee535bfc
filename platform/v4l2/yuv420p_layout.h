#pragma once

#include <memory>

#include "platform/media/format_description.h"
#include "platform/media/sample_buffer.h"

namespace platform::v4l2 {

// Lays `picture` out as a yuv420p picture of `size`: three planes, rows
// padded to 32 bytes (the preset sizes need no padding) so the converters
// may write whole vectors. Bytes it had stay as they were (no zero-fill:
// the converter writes every one).
void layOutYuv420p(MediaData& picture, VideoDimensions size);

}  // namespace platform::v4l2
