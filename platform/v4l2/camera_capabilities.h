#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/media/format_description.h"

namespace platform::v4l2 {

// The shortest and longest frame interval the driver offers for one pixel
// format at one size.
struct IntervalBounds {
  v4l2_fract shortest{};
  v4l2_fract longest{};
};

struct PixelFormatOffer {
  std::uint32_t fourcc = 0;  // V4L2_PIX_FMT_YUYV, _NV12 or _MJPEG
  IntervalBounds intervals;
};

// One frame size and the pixel formats that deliver it, in the driver's order.
struct SizeOffer {
  VideoDimensions size;
  std::vector<PixelFormatOffer> pixelFormats;
};

// What a camera can deliver in the pixel formats this backend converts:
// every size in the order of its first appearance. Value type.
struct CameraCapabilities {
  std::vector<SizeOffer> sizes;
  const SizeOffer* find(VideoDimensions size) const;
};

// The pixel formats this backend captures, most preferred first: the raw
// ones need no decoding, NV12 is the closest to what the writer takes.
bool isSupportedPixelFormat(std::uint32_t fourcc);
int pixelFormatPreference(std::uint32_t fourcc);  // lower is better

// Pure: the formats a camera shows. One format a size, all delivered as
// yuv420p: the pixel format the camera sends is this backend's business.
// Its one frame-rate range spans every pixel format of the size; a size
// without intervals has no range.
std::vector<CaptureDeviceFormat> captureFormats(const CameraCapabilities& capabilities);

// The sizes that stand for a stepwise or continuous size range: the common
// capture sizes that lie on its grid, and its largest size. Pure.
std::vector<VideoDimensions> representativeSizes(const v4l2_frmsize_stepwise& range);

// What the camera streams: pixel format, size and frame interval.
struct StreamChoice {
  std::uint32_t fourcc = 0;
  VideoDimensions size;
  v4l2_fract interval{};
};

// Pure: how to stream `size` at `desiredInterval` (the fastest rate when
// none). The preferred pixel format among those fast enough for the rate,
// else the fastest one; the interval is kept within that format's bounds.
// Nothing when the camera does not offer the size.
std::optional<StreamChoice> chooseStream(const CameraCapabilities& capabilities, VideoDimensions size,
                                         std::optional<v4l2_fract> desiredInterval);

}  // namespace platform::v4l2
