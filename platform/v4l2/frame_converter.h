#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/error.h"
#include "platform/media/format_description.h"
#include "platform/media/sample_buffer.h"

namespace platform::v4l2 {

// Why a camera buffer gave no picture.
enum class ConversionFailure { none, incomplete, undecodable };

struct ConversionResult {
  std::shared_ptr<const MediaData> picture;  // yuv420p of the stream's size, or null
  ConversionFailure failure = ConversionFailure::none;
};

// Turns the camera's buffers of one pixel format and size (YUYV, NV12 or
// MJPEG) into yuv420p pictures of the same size: MJPEG through libavcodec,
// every layout through libswscale. Full-range JPEG pictures come out in the
// video range the encoder expects.
// Owner: the camera's streaming thread (one converter a stream).
class FrameConverter {
 public:
  virtual ~FrameConverter() = default;
  // `bytesPerLine`: the driver's row length for raw formats (0 for MJPEG).
  static std::unique_ptr<FrameConverter> create(std::uint32_t fourcc, VideoDimensions size,
                                                std::uint32_t bytesPerLine, Error* error);
  virtual ConversionResult convert(const std::uint8_t* bytes, std::size_t length) = 0;
};

}  // namespace platform::v4l2
