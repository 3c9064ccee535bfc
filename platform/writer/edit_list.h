#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The initialization segment with an edit list in the track numbered
// `trackId`: one edit that presents the track's media from `mediaTime` (in
// the track's own timescale) at movie time zero, through every fragment
// (duration 0: a fragmented movie has no known length). This is how a
// fragmented file tells players that the media's first `mediaTime` ticks
// are not to be presented, as the encoder delay at the start of an AAC
// track. Bytes without that track, or whose track has an edit list
// already, come back unchanged.
std::vector<std::uint8_t> withEditList(std::span<const std::uint8_t> initSegment, std::uint32_t trackId,
                                       std::int64_t mediaTime);

}  // namespace platform
