#include "platform/writer/empty_user_data.h"

#include <optional>
#include <string_view>

namespace platform {
namespace {

struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string_view type;
};

// Children of bytes[begin, end) with plain 32-bit sizes; nothing when the
// range does not split exactly into such boxes.
std::optional<std::vector<Box>> children(std::span<const std::uint8_t> bytes, std::size_t begin,
                                         std::size_t end) {
  std::vector<Box> boxes;
  std::size_t at = begin;
  while (at < end) {
    if (end - at < 8) return std::nullopt;
    const std::size_t size = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                             (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (size < 8 || size > end - at) return std::nullopt;
    boxes.push_back(Box{at, size, std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4)});
    at += size;
  }
  return boxes;
}

bool isEmptyMetadata(std::span<const std::uint8_t> bytes, const Box& userData) {
  const auto inner = children(bytes, userData.offset + 8, userData.offset + userData.size);
  if (!inner || inner->empty()) return false;
  for (const Box& meta : *inner) {
    // meta is a full box: version and flags precede its children.
    if (meta.type != "meta" || meta.size < 12) return false;
    const auto items = children(bytes, meta.offset + 12, meta.offset + meta.size);
    if (!items) return false;
    for (const Box& item : *items) {
      if (item.type == "hdlr") continue;
      if (item.type == "ilst" && item.size == 8) continue;
      return false;
    }
  }
  return true;
}

void writeSize(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  bytes[at] = static_cast<std::uint8_t>(size >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(size >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(size >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(size);
}

}  // namespace

std::vector<std::uint8_t> withoutEmptyUserData(std::span<const std::uint8_t> initSegment) {
  std::vector<std::uint8_t> result(initSegment.begin(), initSegment.end());
  const auto top = children(initSegment, 0, initSegment.size());
  if (!top || top->empty() || top->back().type != "moov") return result;
  const Box movie = top->back();
  const auto inside = children(initSegment, movie.offset + 8, movie.offset + movie.size);
  if (!inside) return result;
  for (const Box& box : *inside) {
    if (box.type != "udta" || !isEmptyMetadata(initSegment, box)) continue;
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(box.offset),
                 result.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
    writeSize(result, movie.offset, movie.size - box.size);
    return result;
  }
  return result;
}

}  // namespace platform
