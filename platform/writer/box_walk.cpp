/*
 * Walks and patches MPEG-4 boxes that use plain 32-bit big-endian sizes: childBoxes reads each
 * size with readBigEndian32 to step through a range, and writeBoxSize writes a size back in the
 * same byte order.
 */
#include "platform/writer/box_walk.h"

namespace platform {

std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::optional<std::vector<Box>> childBoxes(std::span<const std::uint8_t> bytes, std::size_t begin,
                                           std::size_t end) {
  std::vector<Box> boxes;
  std::size_t at = begin;
  while (at < end) {
    if (end - at < 8) return std::nullopt;
    const std::size_t size = readBigEndian32(bytes, at);
    // A size below 8 would leave the walk stuck inside the header, and one past end would overrun
    // the range, so either one fails the whole walk.
    if (size < 8 || size > end - at) return std::nullopt;
    boxes.push_back(Box{at, size, std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4)});
    at += size;
  }
  return boxes;
}

void writeBoxSize(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  bytes[at] = static_cast<std::uint8_t>(size >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(size >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(size >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(size);
}

}  // namespace platform
