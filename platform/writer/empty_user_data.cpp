/*
 * Finds a user-data box in the last top-level moov whose every meta box holds only hdlr and empty
 * ilst children, and erases it from a copy of the segment, shrinking the moov size to match. Any
 * walk failure, or any other shape, leaves the copy unchanged.
 */
#include "platform/writer/empty_user_data.h"

#include "platform/media/iso_bmff/big_endian.h"
#include "platform/media/iso_bmff/box_reader.h"

namespace platform {
namespace {

using iso_bmff::Box;
using iso_bmff::childBoxes;

bool isEmptyMetadata(std::span<const std::uint8_t> bytes, const Box& userData) {
  const auto inner = childBoxes(bytes, userData.payloadOffset(), userData.end());
  // An empty udta, or one that does not split into boxes, is not removed.
  if (!inner || inner->empty()) return false;
  for (const Box& meta : *inner) {
    // meta is a full box: version and flags precede its children.
    if (meta.type != "meta" || meta.size < 12) return false;
    const auto items = childBoxes(bytes, meta.offset + 12, meta.offset + meta.size);
    if (!items) return false;
    for (const Box& item : *items) {
      if (item.type == "hdlr") continue;
      // A size of 8 is a bare header: an item list with no items.
      if (item.type == "ilst" && item.size == 8) continue;
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> withoutEmptyUserData(std::span<const std::uint8_t> initSegment) {
  std::vector<std::uint8_t> result(initSegment.begin(), initSegment.end());
  const auto top = childBoxes(initSegment, 0, initSegment.size());
  if (!top || top->empty() || top->back().type != "moov") return result;
  const Box movie = top->back();
  const auto inside = childBoxes(initSegment, movie.payloadOffset(), movie.end());
  if (!inside) return result;
  for (const Box& box : *inside) {
    if (box.type != "udta" || !isEmptyMetadata(initSegment, box)) continue;
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(box.offset),
                 result.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
    // Only moov is resized, because udta sits directly inside it and no other enclosing box
    // changes size.
    iso_bmff::writeUint32(result, movie.offset, static_cast<std::uint32_t>(movie.size - box.size));
    return result;
  }
  return result;
}

}  // namespace platform
