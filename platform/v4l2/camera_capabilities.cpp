/*
 * Turns a camera's enumerated sizes and pixel formats into the formats shown to callers, and picks
 * what to stream for a requested size and rate. captureFormats and chooseStream both read a
 * CameraCapabilities and skip any pixel format whose interval bounds fail isUsableInterval.
 * pixelFormatPreference ranks NV12, then YUYV, then MJPEG, and its -1 marks every other fourcc as
 * unsupported. representativeSizes reduces a stepwise size range to a few common sizes plus its
 * maximum.
 */
#include "platform/v4l2/camera_capabilities.h"

#include <algorithm>

#include "platform/v4l2/frame_interval.h"

namespace platform::v4l2 {
namespace {

// Sizes a session preset may ask for: the ones worth showing for a camera
// that takes any size in a range.
constexpr VideoDimensions kCommonSizes[] = {{320, 240}, {640, 480}, {960, 540}, {1280, 720}, {1920, 1080}};

// A step of 0 accepts every value in range; e.g. minimum 160 and step 16: 640 is on the grid (480
// % 16 == 0), 650 is not.
bool onGrid(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t step) {
  if (value < minimum || value > maximum) return false;
  return step == 0 || (value - minimum) % step == 0;
}

}  // namespace

const SizeOffer* CameraCapabilities::find(VideoDimensions size) const {
  // Linear search; the first offer of that size wins.
  auto it = std::find_if(sizes.begin(), sizes.end(), [&](const SizeOffer& offer) { return offer.size == size; });
  return it == sizes.end() ? nullptr : &*it;
}

bool isSupportedPixelFormat(std::uint32_t fourcc) { return pixelFormatPreference(fourcc) >= 0; }

int pixelFormatPreference(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_NV12:
      return 0;
    case V4L2_PIX_FMT_YUYV:
      return 1;
    case V4L2_PIX_FMT_MJPEG:
      return 2;
    default:
      return -1;
  }
}

std::vector<CaptureDeviceFormat> captureFormats(const CameraCapabilities& capabilities) {
  std::vector<CaptureDeviceFormat> formats;
  for (const SizeOffer& offer : capabilities.sizes) {
    CaptureDeviceFormat format;
    format.formatDescription = FormatDescription(VideoFormat{offer.size, PixelFormat::yuv420p});
    std::optional<IntervalBounds> bounds;
    for (const PixelFormatOffer& pixelFormat : offer.pixelFormats) {
      const IntervalBounds& b = pixelFormat.intervals;
      // A format without two usable bounds adds nothing, so a size where no format has them gets
      // no range.
      if (!isUsableInterval(b.shortest) || !isUsableInterval(b.longest)) continue;
      if (!bounds) {
        bounds = b;
        continue;
      }
      // The union of all bounds: e.g. YUYV 1/10..1/5 and MJPEG 1/30..1/15 give 1/30..1/5.
      if (shorter(b.shortest, bounds->shortest)) bounds->shortest = b.shortest;
      if (shorter(bounds->longest, b.longest)) bounds->longest = b.longest;
    }
    if (bounds) format.videoSupportedFrameRateRanges.push_back(frameRateRange(bounds->shortest, bounds->longest));
    formats.push_back(std::move(format));
  }
  return formats;
}

std::vector<VideoDimensions> representativeSizes(const v4l2_frmsize_stepwise& range) {
  std::vector<VideoDimensions> sizes;
  for (const VideoDimensions& size : kCommonSizes) {
    if (onGrid(static_cast<std::uint32_t>(size.width), range.min_width, range.max_width, range.step_width) &&
        onGrid(static_cast<std::uint32_t>(size.height), range.min_height, range.max_height, range.step_height)) {
      sizes.push_back(size);
    }
  }
  const VideoDimensions largest{static_cast<std::int32_t>(range.max_width),
                                static_cast<std::int32_t>(range.max_height)};
  // Adds the range's maximum unless a common size already equals it; a zero maximum width or
  // height adds nothing.
  if (largest.width > 0 && largest.height > 0 && std::find(sizes.begin(), sizes.end(), largest) == sizes.end()) {
    sizes.push_back(largest);
  }
  // Sorted by pixel count, multiplied in 64 bits so large dimensions cannot overflow.
  std::sort(sizes.begin(), sizes.end(), [](const VideoDimensions& a, const VideoDimensions& b) {
    return std::int64_t{a.width} * a.height < std::int64_t{b.width} * b.height;
  });
  return sizes;
}

std::optional<StreamChoice> chooseStream(const CameraCapabilities& capabilities, VideoDimensions size,
                                         std::optional<v4l2_fract> desiredInterval) {
  const SizeOffer* offer = capabilities.find(size);
  if (offer == nullptr || offer->pixelFormats.empty()) return std::nullopt;

  const auto usable = [](const PixelFormatOffer& p) {
    return isUsableInterval(p.intervals.shortest) && isUsableInterval(p.intervals.longest);
  };
  // An unusable requested interval counts as no request, which then means the fastest rate.
  if (desiredInterval && !isUsableInterval(*desiredInterval)) desiredInterval.reset();
  if (!desiredInterval) {
    for (const PixelFormatOffer& p : offer->pixelFormats) {
      // Keeps the shortest usable interval over all pixel formats, the fastest rate any format
      // offers.
      if (usable(p) && (!desiredInterval || shorter(p.intervals.shortest, *desiredInterval))) {
        desiredInterval = p.intervals.shortest;
      }
    }
  }

  const PixelFormatOffer* best = nullptr;
  if (desiredInterval) {
    // Fast enough: its shortest interval is not longer than the one wanted.
    for (const PixelFormatOffer& p : offer->pixelFormats) {
      // Skips formats whose fastest interval is longer than wanted; among the rest the lowest rank
      // wins, and on a tie the earlier one stays because the comparison is strict.
      if (!usable(p) || shorter(*desiredInterval, p.intervals.shortest)) continue;
      if (best == nullptr || pixelFormatPreference(p.fourcc) < pixelFormatPreference(best->fourcc)) best = &p;
    }
    // No format reaches the wanted rate: take the one that comes closest, with the shortest
    // interval.
    if (best == nullptr) {
      for (const PixelFormatOffer& p : offer->pixelFormats) {
        if (usable(p) && (best == nullptr || shorter(p.intervals.shortest, best->intervals.shortest))) best = &p;
      }
    }
  }
  // Reached only when no format of the size has usable bounds; the 0/0 interval is returned in
  // that case.
  if (best == nullptr) {
    // No intervals known at all: the driver keeps its own rate.
    best = &offer->pixelFormats.front();
    for (const PixelFormatOffer& p : offer->pixelFormats) {
      if (pixelFormatPreference(p.fourcc) < pixelFormatPreference(best->fourcc)) best = &p;
    }
    return StreamChoice{best->fourcc, size, v4l2_fract{0, 0}};
  }

  // Clamps into the chosen format's bounds: wanted 1/60 with bounds 1/30..1/5 gives 1/30, wanted
  // 1/2 gives 1/5.
  v4l2_fract interval = *desiredInterval;
  if (shorter(interval, best->intervals.shortest)) interval = best->intervals.shortest;
  if (shorter(best->intervals.longest, interval)) interval = best->intervals.longest;
  return StreamChoice{best->fourcc, size, interval};
}

}  // namespace platform::v4l2
