#include "platform/writer/edit_list.h"

#include <limits>
#include <optional>

#include "platform/writer/box_walk.h"

namespace platform {
namespace {

// tkhd is a full box: after its header, version and flags, then the
// creation and modification times (32 or 64 bits each by the version), then
// the track ID.
std::optional<std::uint32_t> trackIdOf(std::span<const std::uint8_t> bytes, const Box& trackHeader) {
  if (trackHeader.size < 12) return std::nullopt;
  const std::size_t at = trackHeader.offset + 12 + (bytes[trackHeader.offset + 8] == 1 ? 16 : 8);
  if (at + 4 > trackHeader.offset + trackHeader.size) return std::nullopt;
  return readBigEndian32(bytes, at);
}

std::vector<std::uint8_t> editBox(std::int64_t mediaTime) {
  // Version 1 (64-bit fields) only when the time needs it.
  const bool wide = mediaTime > std::numeric_limits<std::int32_t>::max() ||
                    mediaTime < std::numeric_limits<std::int32_t>::min();
  const int field = wide ? 8 : 4;
  const std::size_t listSize = 8 + 4 + 4 + 2 * static_cast<std::size_t>(field) + 4;
  // Sized once and filled in place: the box is small and its size known.
  std::vector<std::uint8_t> edits(8 + listSize);
  std::size_t at = 0;
  const auto put = [&](std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) edits[at++] = static_cast<std::uint8_t>(value >> shift);
  };
  const auto putType = [&](const char (&type)[5]) {
    for (int i = 0; i < 4; ++i) edits[at++] = static_cast<std::uint8_t>(type[i]);
  };
  put(8 + listSize, 4);
  putType("edts");
  put(listSize, 4);
  putType("elst");
  put(wide ? 1 : 0, 1);  // version
  put(0, 3);             // flags
  put(1, 4);             // one entry
  put(0, field);         // segment duration: to the end
  put(static_cast<std::uint64_t>(mediaTime), field);
  put(1, 2);  // rate 1.0
  put(0, 2);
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
    const auto tracks = childBoxes(initSegment, movie.offset + 8, movie.offset + movie.size);
    if (!tracks) return result;
    for (const Box& track : *tracks) {
      if (track.type != "trak") continue;
      const auto parts = childBoxes(initSegment, track.offset + 8, track.offset + track.size);
      if (!parts || parts->empty() || parts->front().type != "tkhd") continue;
      if (trackIdOf(initSegment, parts->front()) != trackId) continue;
      for (const Box& part : *parts) {
        if (part.type == "edts") return result;
      }
      // The edit box goes right after the track header, where readers look.
      const std::vector<std::uint8_t> edits = editBox(mediaTime);
      const std::size_t at = parts->front().offset + parts->front().size;
      result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), edits.begin(), edits.end());
      writeBoxSize(result, track.offset, track.size + edits.size());
      writeBoxSize(result, movie.offset, movie.size + edits.size());
      return result;
    }
  }
  return result;
}

}  // namespace platform
