#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Walking and resizing the boxes of an MPEG-4 initialization segment, as
// the muxer writes them: plain 32-bit sizes, no 64-bit or to-the-end boxes.

struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string_view type;  // points into the walked bytes
};

// Children of bytes[begin, end); nothing when the range does not split
// exactly into such boxes.
std::optional<std::vector<Box>> childBoxes(std::span<const std::uint8_t> bytes, std::size_t begin,
                                           std::size_t end);

// The big-endian 32-bit value at `at`.
std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at);

// Overwrites the size field of the box at `at`.
void writeBoxSize(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size);

}  // namespace platform
