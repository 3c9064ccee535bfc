#include "platform/writer/edit_list.h"

#include <limits>
#include <optional>

#include "platform/media/iso_bmff/big_endian.h"
#include "platform/media/iso_bmff/box_reader.h"
#include "platform/media/iso_bmff/box_writer.h"

namespace platform {
namespace {

using iso_bmff::Box;
using iso_bmff::childBoxes;

// tkhd is a full box: after its header, version and flags, then the
// creation and modification times (32 or 64 bits each by the version), then
// the track ID.
std::optional<std::uint32_t> trackIdOf(std::span<const std::uint8_t> bytes, const Box& trackHeader) {
  if (trackHeader.size < 12) return std::nullopt;
  const std::size_t at = trackHeader.offset + 12 + (bytes[trackHeader.offset + 8] == 1 ? 16 : 8);
  if (at + 4 > trackHeader.offset + trackHeader.size) return std::nullopt;
  return iso_bmff::readUint32(bytes, at);
}

std::vector<std::uint8_t> editBox(std::int64_t mediaTime) {
  // Version 1 (64-bit fields) only when the time needs it.
  const bool wide =
      mediaTime > std::numeric_limits<std::int32_t>::max() || mediaTime < std::numeric_limits<std::int32_t>::min();
  const int field = wide ? 8 : 4;
  // Reserved once and filled in place: the box is small and its size known.
  std::vector<std::uint8_t> edits;
  edits.reserve(8 + 8 + 4 + 4 + 2 * static_cast<std::size_t>(field) + 4);
  iso_bmff::BoxWriter out(edits);
  // ISO/IEC 14496-12, 8.6.5: the edit box, holding an edit list box (8.6.6).
  const std::size_t edts = out.beginBox("edts");
  const std::size_t elst = out.beginFullBox("elst", wide ? 1 : 0, 0);
  out.uint32(1);      // one entry
  out.put(0, field);  // segment duration: to the end
  out.put(static_cast<std::uint64_t>(mediaTime), field);
  out.uint16(1);  // rate 1.0
  out.uint16(0);
  out.endBox(elst);
  out.endBox(edts);
  return edits;
}

}  // namespace

std::vector<std::uint8_t> withEditList(std::span<const std::uint8_t> initSegment, std::uint32_t trackId,
                                       std::int64_t mediaTime) {
  std::vector<std::uint8_t> result(initSegment.begin(), initSegment.end());
  const auto top = childBoxes(initSegment, 0, initSegment.size());
  if (!top) return result;
  for (const Box& movie : *top) {
    if (movie.type != "moov") continue;
    const auto tracks = childBoxes(initSegment, movie.payloadOffset(), movie.end());
    if (!tracks) return result;
    for (const Box& track : *tracks) {
      if (track.type != "trak") continue;
      const auto parts = childBoxes(initSegment, track.payloadOffset(), track.end());
      if (!parts || parts->empty() || parts->front().type != "tkhd") continue;
      if (trackIdOf(initSegment, parts->front()) != trackId) continue;
      for (const Box& part : *parts) {
        if (part.type == "edts") return result;
      }
      // The edit box goes right after the track header, where readers look.
      const std::vector<std::uint8_t> edits = editBox(mediaTime);
      const std::size_t at = parts->front().offset + parts->front().size;
      result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), edits.begin(), edits.end());
      iso_bmff::writeUint32(result, track.offset, static_cast<std::uint32_t>(track.size + edits.size()));
      iso_bmff::writeUint32(result, movie.offset, static_cast<std::uint32_t>(movie.size + edits.size()));
      return result;
    }
  }
  return result;
}

}  // namespace platform
