/*
 * Queries a V4L2 node through V4l2Kernel: QUERYCAP decides whether it is a streaming capture node
 * and names it, and three nested enumerations (pixel formats, then sizes for each format, then
 * intervals for each size) build its CameraCapabilities. Each enumeration walks indices from 0
 * until the ioctl fails, bounded by kMaxEntries. Formats this backend does not convert are
 * skipped, and the offers of one size from several formats are gathered under one SizeOffer.
 */
#include "platform/v4l2/camera_enumeration.h"

#include <cstring>
#include <vector>

#include "platform/v4l2/frame_interval.h"

namespace platform::v4l2 {
namespace {

// Drivers list a handful of entries; a bound guards against one that never
// ends its list.
constexpr std::uint32_t kMaxEntries = 256;

// V4L2 text fields are fixed arrays that need not end in a NUL; strnlen stops at capacity so the
// read stays inside the array.
std::string fixedText(const __u8* bytes, std::size_t capacity) {
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, capacity));
}

std::optional<IntervalBounds> intervalBounds(V4l2Kernel& kernel, int fd, std::uint32_t fourcc, VideoDimensions size) {
  std::optional<IntervalBounds> bounds;
  // Merges every usable entry into one shortest..longest span; with no usable entry the result
  // stays empty.
  const auto include = [&](const v4l2_fract& shortest, const v4l2_fract& longest) {
    if (!isUsableInterval(shortest) || !isUsableInterval(longest)) return;
    if (!bounds) {
      bounds = IntervalBounds{shortest, longest};
      return;
    }
    if (shorter(shortest, bounds->shortest)) bounds->shortest = shortest;
    if (shorter(bounds->longest, longest)) bounds->longest = longest;
  };
  for (std::uint32_t index = 0; index < kMaxEntries; ++index) {
    v4l2_frmivalenum interval{};
    interval.index = index;
    interval.pixel_format = fourcc;
    interval.width = static_cast<std::uint32_t>(size.width);
    interval.height = static_cast<std::uint32_t>(size.height);
    // A failing ioctl ends the list; an error is not told apart from the end of the list.
    if (kernel.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      include(interval.discrete, interval.discrete);
    } else {
      // Stepwise and continuous ranges contribute their minimum and maximum; the step is not used.
      include(interval.stepwise.min, interval.stepwise.max);
      break;  // a range is the only entry
    }
  }
  return bounds;
}

std::vector<VideoDimensions> frameSizes(V4l2Kernel& kernel, int fd, std::uint32_t fourcc) {
  std::vector<VideoDimensions> sizes;
  for (std::uint32_t index = 0; index < kMaxEntries; ++index) {
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = fourcc;
    if (kernel.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back(
          {static_cast<std::int32_t>(size.discrete.width), static_cast<std::int32_t>(size.discrete.height)});
    } else {
      // A stepwise or continuous size range is replaced by its representative sizes.
      for (const VideoDimensions& s : representativeSizes(size.stepwise)) sizes.push_back(s);
      break;
    }
  }
  return sizes;
}

}  // namespace

bool isVideoCaptureNode(const v4l2_capability& capability) {
  // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole device and device_caps this
  // node, so device_caps is the one tested.
  const std::uint32_t caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

CameraIdentity cameraIdentity(const v4l2_capability& capability) {
  return CameraIdentity{fixedText(capability.card, sizeof capability.card),
                        fixedText(capability.bus_info, sizeof capability.bus_info),
                        fixedText(capability.driver, sizeof capability.driver)};
}

std::optional<CameraIdentity> queryCamera(V4l2Kernel& kernel, int fd) {
  v4l2_capability capability{};
  if (kernel.ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
  if (!isVideoCaptureNode(capability)) return std::nullopt;
  return cameraIdentity(capability);
}

CameraCapabilities enumerateCapabilities(V4l2Kernel& kernel, int fd) {
  CameraCapabilities capabilities;
  for (std::uint32_t index = 0; index < kMaxEntries; ++index) {
    v4l2_fmtdesc description{};
    description.index = index;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel.ioctl(fd, VIDIOC_ENUM_FMT, &description) != 0) break;
    if (!isSupportedPixelFormat(description.pixelformat)) continue;
    for (const VideoDimensions& size : frameSizes(kernel, fd, description.pixelformat)) {
      PixelFormatOffer offer{description.pixelformat, {}};
      if (auto bounds = intervalBounds(kernel, fd, description.pixelformat, size)) offer.intervals = *bounds;
      // Looks the size up so that a size offered by several pixel formats shares one SizeOffer,
      // and sizes keep the order of their first appearance.
      SizeOffer* existing = nullptr;
      for (SizeOffer& s : capabilities.sizes) {
        if (s.size == size) existing = &s;
      }
      if (existing == nullptr) {
        capabilities.sizes.push_back(SizeOffer{size, {}});
        // Taken right after push_back, so no later reallocation has moved it before it is used
        // below.
        existing = &capabilities.sizes.back();
      }
      existing->pixelFormats.push_back(offer);
    }
  }
  return capabilities;
}

}  // namespace platform::v4l2
