#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The initialization segment without the user-data box that libavformat
// always writes into the movie box (an iTunes meta box with an empty item
// list). A movie box holds at most one user-data box, and the recorder adds
// its own. Bytes that do not have that shape come back unchanged.
std::vector<std::uint8_t> withoutEmptyUserData(std::span<const std::uint8_t> initSegment);

}  // namespace platform
