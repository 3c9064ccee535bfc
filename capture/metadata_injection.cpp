#include "capture/metadata_injection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "capture/user_data_box.h"

namespace lensmoor {
namespace {

constexpr std::size_t kBoxHeaderLength = 8;

// Top-level sizes are read as signed 32-bit, so a grown moov must stay at or
// below this.
constexpr std::uint64_t kLargestBoxSize = std::numeric_limits<std::int32_t>::max();

constexpr std::array<std::uint8_t, 4> kMovieBoxType = {0x6D, 0x6F, 0x6F, 0x76};  // "moov"

std::int32_t readSignedSize(std::span<const std::uint8_t> header) {
  const std::uint32_t raw = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                            (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  return static_cast<std::int32_t>(raw);
}

bool isMovieBox(std::span<const std::uint8_t> header) {
  return std::equal(kMovieBoxType.begin(), kMovieBoxType.end(), header.begin() + 4);
}

void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

std::optional<MovieBoxGrowth> findMovieBoxGrowth(std::span<const std::uint8_t> segment,
                                                 std::size_t boxLength) {
  if (boxLength == 0 || boxLength > kLargestBoxSize) {
    return std::nullopt;
  }
  std::size_t position = 0;
  while (position < segment.size()) {
    const std::size_t remaining = segment.size() - position;
    if (remaining < kBoxHeaderLength) {
      return std::nullopt;
    }
    const auto header = segment.subspan(position, kBoxHeaderLength);
    if (isMovieBox(header)) {
      const std::int32_t size = readSignedSize(header);
      // Appending at the segment's end only lands inside moov when moov ends
      // there; this also rules out sizes below 8 and with the top bit set.
      if (size < 0 || static_cast<std::size_t>(size) != remaining) {
        return std::nullopt;
      }
      const std::uint64_t newSize = std::uint64_t{static_cast<std::uint32_t>(size)} + boxLength;
      if (newSize > kLargestBoxSize) {
        return std::nullopt;
      }
      return MovieBoxGrowth{position, static_cast<std::uint32_t>(newSize)};
    }
    // 0 (to the end of the file), 1 (64-bit size follows), 2 to 7 and
    // negative sizes cannot be walked safely.
    const std::int32_t size = readSignedSize(header);
    if (size < static_cast<std::int32_t>(kBoxHeaderLength)) {
      return std::nullopt;
    }
    // Cannot wrap: position < size() and size < 2^31. Passing the end ends the walk.
    position += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> injectMetadata(const MetadataMap& metadata,
                                         std::span<const std::uint8_t> segment) {
  const std::vector<std::uint8_t> userData = buildUserData(metadata);
  const std::optional<MovieBoxGrowth> growth = findMovieBoxGrowth(segment, userData.size());
  if (!growth) {
    return {segment.begin(), segment.end()};
  }
  std::vector<std::uint8_t> result;
  result.reserve(segment.size() + userData.size());
  const auto sizeField = segment.begin() + static_cast<std::ptrdiff_t>(growth->offset);
  result.insert(result.end(), segment.begin(), sizeField);
  appendUint32(result, growth->newSize);
  result.insert(result.end(), sizeField + 4, segment.end());
  result.insert(result.end(), userData.begin(), userData.end());
  return result;
}

}  // namespace lensmoor
