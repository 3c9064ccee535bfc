#include "platform/virtual/frame_pattern.h"

#include <algorithm>
#include <cstring>

namespace platform::virtual_capture {
namespace {

int bandHeight(int height) { return std::max(1, height / 8); }

// The bar crosses the frame in this many frames (about two seconds at 30
// frames per second): enough motion to give an encoder real work.
constexpr int kBarSteps = 64;

// A cell reads as white or black only with this much margin from the middle
// of the two levels; in between it is no code at all.
constexpr int kCellMargin = 40;

// Below the cells, a mean above this is a flash: halfway between the grey
// field and white.
constexpr int kFlashThreshold = (kLumaGrey + kLumaWhite) / 2;

// Mean luma of the rectangle [x0, x1) x [y0, y1), sampled on a grid of
// `step` so that large frames stay cheap to read.
double meanLuma(const std::uint8_t* luma, int stride, int x0, int x1, int y0, int y1, int step) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (int y = y0; y < y1; y += step) {
    const std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = x0; x < x1; x += step) {
      sum += row[x];
      ++count;
    }
  }
  return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
}

}  // namespace

std::shared_ptr<const MediaData> makePatternFrame(VideoDimensions size, std::uint64_t sequenceNumber, bool flash) {
  auto data = std::make_shared<MediaData>();
  drawPatternFrame(*data, size, sequenceNumber, flash);
  return data;
}

void drawPatternFrame(MediaData& data, VideoDimensions size, std::uint64_t sequenceNumber, bool flash) {
  const int width = std::max(size.width, 1);
  const int height = std::max(size.height, 1);
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);

  data.bytes.resize(lumaBytes + 2 * chromaBytes);
  data.planeOffset = {0, lumaBytes, lumaBytes + chromaBytes};
  data.planeStride = {width, chromaWidth, chromaWidth};
  std::uint8_t* luma = data.bytes.data();

  // The code band: one row is drawn, the others copy it.
  const int band = bandHeight(height);
  const int cellWidth = width / kSequenceCells;
  const auto code = static_cast<std::uint16_t>(sequenceNumber & 0xFFFF);
  std::memset(luma, kLumaBlack, static_cast<std::size_t>(width));
  for (int i = 0; i < kSequenceCells && cellWidth > 0; ++i) {
    if ((code >> (kSequenceCells - 1 - i)) & 1) {
      std::memset(luma + i * cellWidth, kLumaWhite, static_cast<std::size_t>(cellWidth));
    }
  }
  const auto rowBytes = static_cast<std::size_t>(width);
  for (int y = 1; y < band; ++y) std::memcpy(luma + static_cast<std::size_t>(y) * rowBytes, luma, rowBytes);

  // Below the band: white on a flash, else grey with the moving bar.
  std::uint8_t* field = luma + static_cast<std::size_t>(band) * width;
  const std::size_t fieldBytes = lumaBytes - static_cast<std::size_t>(band) * width;
  if (flash) {
    std::memset(field, kLumaWhite, fieldBytes);
  } else if (fieldBytes > 0) {
    std::memset(field, kLumaGrey, static_cast<std::size_t>(width));
    const int barWidth = std::max(1, width / kSequenceCells);
    const int step = std::max(1, width / kBarSteps);
    const auto barX = static_cast<int>((sequenceNumber * static_cast<std::uint64_t>(step)) % rowBytes);
    std::memset(field + barX, kLumaBar, static_cast<std::size_t>(std::min(barWidth, width - barX)));
    for (int y = band + 1; y < height; ++y) {
      std::memcpy(luma + static_cast<std::size_t>(y) * width, field, static_cast<std::size_t>(width));
    }
  }
  std::memset(luma + lumaBytes, kChromaNeutral, 2 * chromaBytes);
}

std::optional<std::uint16_t> decodeSequenceCode(const std::uint8_t* luma, int width, int height, int stride) {
  if (luma == nullptr || width < kSequenceCells || height < 8 || stride < width) return std::nullopt;
  const int band = bandHeight(height);
  const int cellWidth = width / kSequenceCells;
  // The middle half of each cell, away from edges that compression smears.
  const int y0 = band / 4;
  const int y1 = std::max(y0 + 1, band - band / 4);
  std::uint16_t code = 0;
  for (int i = 0; i < kSequenceCells; ++i) {
    const int x0 = i * cellWidth + cellWidth / 4;
    const int x1 = std::max(x0 + 1, (i + 1) * cellWidth - cellWidth / 4);
    const double mean = meanLuma(luma, stride, x0, x1, y0, y1, 1);
    constexpr double kMiddle = (kLumaBlack + kLumaWhite) / 2.0;
    if (mean >= kMiddle + kCellMargin) {
      code = static_cast<std::uint16_t>(code | (1u << (kSequenceCells - 1 - i)));
    } else if (mean > kMiddle - kCellMargin) {
      return std::nullopt;
    }
  }
  return code;
}

bool isFlashFrame(const std::uint8_t* luma, int width, int height, int stride) {
  if (luma == nullptr || width <= 0 || height < 2 || stride < width) return false;
  const int band = bandHeight(height);
  if (band >= height) return false;
  // Every fourth row and column is plenty for a flat field.
  constexpr int kSampleStep = 4;
  return meanLuma(luma, stride, 0, width, band, height, kSampleStep) > kFlashThreshold;
}

}  // namespace platform::virtual_capture
