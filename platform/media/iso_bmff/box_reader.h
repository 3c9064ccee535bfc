#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/media/iso_bmff/big_endian.h"

// Finding the boxes of an ISO base media file in its bytes. Pure functions;
// a box is only ever read inside the range it is looked for in.

namespace platform::iso_bmff {

struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;          // the whole box, header included
  std::size_t headerLength = 8;  // 16 with a 64-bit size
  std::string_view type;         // points into the walked bytes

  std::size_t payloadOffset() const { return offset + headerLength; }
  std::size_t end() const { return offset + size; }
};

// ISO/IEC 14496-12, 4.2: the box whose header starts at `at`, read with its
// 32-bit size or, where that is 1, the 64-bit size after the type. Nothing
// when the header does not fit before `end`, when the size is 0 (to the end
// of the file: the walker cannot tell where that is) or below its header,
// or when the box runs past `end`.
inline std::optional<Box> boxAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end) {
  if (at > end || end - at < 8) return std::nullopt;
  Box box{at, readUint32(bytes, at), 8, fourCCAt(bytes, at + 4)};
  if (box.size == 1) {
    if (end - at < 16) return std::nullopt;
    const std::uint64_t large = readBigEndian(bytes, at + 8, 8);
    if (large > end - at) return std::nullopt;
    box.size = static_cast<std::size_t>(large);
    box.headerLength = 16;
  }
  if (box.size < box.headerLength || box.size > end - at) return std::nullopt;
  return box;
}

// The children of bytes[begin, end), for a muxer's own output: 32-bit sizes
// only. Nothing when the range does not split exactly into such boxes.
inline std::optional<std::vector<Box>> childBoxes(std::span<const std::uint8_t> bytes, std::size_t begin,
                                                  std::size_t end) {
  std::vector<Box> boxes;
  for (std::size_t at = begin; at < end;) {
    const std::optional<Box> box = boxAt(bytes, at, end);
    if (!box || box->headerLength != 8) return std::nullopt;
    boxes.push_back(*box);
    at = box->end();
  }
  return boxes;
}

}  // namespace platform::iso_bmff
