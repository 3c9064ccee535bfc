#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/metadata_map.h"

// Splices the metadata user-data box into the movie box ("moov") of an
// initialization segment. Pure functions of their arguments: no state, no
// locks, callable from any thread.

namespace lensmoor {

// Where the user-data box goes: the first top-level moov and the size it
// takes once the box is appended.
struct MovieBoxGrowth {
  std::size_t offset;     // of moov's size field in the segment
  std::uint32_t newSize;  // moov's old size plus the box length
};

// Walks the top-level boxes (type compared before the size is read; boxes are
// never entered) and finds the first moov. Yields nothing, so the segment is
// to be left as it is, when there is no moov or when growing it could not be
// done safely: a size below 8 (or with the top bit set) before moov; fewer
// than 8 bytes left at a visited position; a moov that does not end exactly
// where the segment ends (the box appended at the end would land outside
// it); a box length of 0 (no box) or one that would take moov's size past
// 2^31 - 1.
std::optional<MovieBoxGrowth> findMovieBoxGrowth(std::span<const std::uint8_t> segment, std::size_t boxLength);

// The segment with the user-data box of the map appended to its movie box:
// moov's size grown by the box length and the box added at the segment's
// end. Returns the segment unchanged when findMovieBoxGrowth finds nothing,
// and also when buildUserData builds no box (a key or value that is not
// 7-bit ASCII, or a box too large for its size fields), so the file then
// simply carries no user metadata.
std::vector<std::uint8_t> injectMetadata(const MetadataMap& metadata, std::span<const std::uint8_t> segment);

}  // namespace lensmoor
