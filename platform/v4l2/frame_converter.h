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
  std::shared_ptr<const MediaData> picture;  // of the stream's size, or null
  PixelFormat format = PixelFormat::yuv420p;
  ConversionFailure failure = ConversionFailure::none;
};

// Turns the camera's buffers of one pixel format and size into pictures of
// the same size. YUYV and NV12 are copied as they are (one copy, so that the
// buffer goes back to the driver at once; converting is left to whoever
// keeps the picture). MJPEG is decoded through libavcodec and converted to
// yuv420p through libswscale, full-range pictures into the video range the
// encoder expects. Pictures come from a pool: no fresh pages a frame.
// Owner: the camera's streaming thread (one converter a stream).
class FrameConverter {
 public:
  virtual ~FrameConverter() = default;
  // `bytesPerLine`: the driver's row length for raw formats (0 for MJPEG).
  static std::unique_ptr<FrameConverter> create(std::uint32_t fourcc, VideoDimensions size, std::uint32_t bytesPerLine,
                                                Error* error);
  virtual ConversionResult convert(const std::uint8_t* bytes, std::size_t length) = 0;
};

}  // namespace platform::v4l2
