#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::v4l2 {

// Pure: the number of a video node name ("video12" gives 12), or nothing
// for any other name ("video", "video-x", "vbi0").
std::optional<unsigned> videoNodeNumber(const std::string& fileName);

// Pure: the video node names among `fileNames` as paths below `directory`,
// ordered by number so that video10 follows video9 and the order stays the
// same from one discovery to the next.
std::vector<std::string> orderedVideoNodes(const std::string& directory, const std::vector<std::string>& fileNames);

}  // namespace platform::v4l2
