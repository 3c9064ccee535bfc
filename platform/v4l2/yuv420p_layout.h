#pragma once

#include <memory>

#include "platform/media/format_description.h"
#include "platform/media/sample_buffer.h"

namespace platform::v4l2 {

// Pure: an empty yuv420p picture of `size`: three planes, rows padded to 32
// bytes (the preset sizes need no padding) so the converters may write whole
// vectors.
std::shared_ptr<MediaData> makeYuv420pPicture(VideoDimensions size);

}  // namespace platform::v4l2
