#include "capture/metadata_injection.h"

#include <cstdint>
#include <limits>

#include "capture/user_data_box.h"
#include "platform/media/iso_bmff/big_endian.h"

namespace lensmoor {
namespace {

using platform::iso_bmff::fourCCAt;
using platform::iso_bmff::readUint32;

constexpr std::size_t kBoxHeaderLength = 8;

// Top-level sizes are read as signed 32-bit, so a grown moov must stay at or
// below this.
constexpr std::uint64_t kLargestBoxSize = std::numeric_limits<std::int32_t>::max();

std::int32_t readSignedSize(std::span<const std::uint8_t> segment, std::size_t position) {
  return static_cast<std::int32_t>(readUint32(segment, position));
}

}  // namespace

std::optional<MovieBoxGrowth> findMovieBoxGrowth(std::span<const std::uint8_t> segment, std::size_t boxLength) {
  if (boxLength == 0 || boxLength > kLargestBoxSize) {
    return std::nullopt;
  }
  std::size_t position = 0;
  while (position < segment.size()) {
    const std::size_t remaining = segment.size() - position;
    if (remaining < kBoxHeaderLength) {
      return std::nullopt;
    }
    // ISO/IEC 14496-12, 8.2.1: the movie box.
    if (fourCCAt(segment, position + 4) == "moov") {
      const std::int32_t size = readSignedSize(segment, position);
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
    const std::int32_t size = readSignedSize(segment, position);
    if (size < static_cast<std::int32_t>(kBoxHeaderLength)) {
      return std::nullopt;
    }
    // Cannot wrap: position < size() and size < 2^31. Passing the end ends the walk.
    position += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> injectMetadata(const MetadataMap& metadata, std::span<const std::uint8_t> segment) {
  const std::size_t boxLength = userDataLength(metadata).value_or(0);
  const std::optional<MovieBoxGrowth> growth = findMovieBoxGrowth(segment, boxLength);
  if (!growth) {
    return {segment.begin(), segment.end()};
  }
  // One allocation: the segment, moov's size patched, and the box built in place after it.
  std::vector<std::uint8_t> result;
  result.reserve(segment.size() + boxLength);
  result.assign(segment.begin(), segment.end());
  platform::iso_bmff::writeUint32(result, growth->offset, growth->newSize);
  appendUserData(metadata, result);
  return result;
}

}  // namespace lensmoor
