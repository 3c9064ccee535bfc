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

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> editBox(std::int64_t mediaTime) {
  // Version 1 (64-bit fields) only when the time needs it.
  const bool wide = mediaTime > std::numeric_limits<std::int32_t>::max() ||
                    mediaTime < std::numeric_limits<std::int32_t>::min();
  const int field = wide ? 8 : 4;
  std::vector<std::uint8_t> list;
  appendBigEndian(list, 0, 4);                    // elst size, written below
  list.insert(list.end(), {'e', 'l', 's', 't'});
  appendBigEndian(list, wide ? 1 : 0, 1);         // version
  appendBigEndian(list, 0, 3);                    // flags
  appendBigEndian(list, 1, 4);                    // one entry
  appendBigEndian(list, 0, field);                // segment duration: to the end
  appendBigEndian(list, static_cast<std::uint64_t>(mediaTime), field);
  appendBigEndian(list, 1, 2);                    // rate 1.0
  appendBigEndian(list, 0, 2);
  writeBoxSize(list, 0, list.size());
  std::vector<std::uint8_t> edits;
  appendBigEndian(edits, list.size() + 8, 4);
  edits.insert(edits.end(), {'e', 'd', 't', 's'});
  edits.insert(edits.end(), list.begin(), list.end());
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
