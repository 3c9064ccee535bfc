/*
 * Turns /dev entry names into an ordered list of video node paths. Names are filtered by their
 * numeric suffix and sorted numerically, so discovery sees the same order on every pass.
 */
#include "platform/v4l2/video_node_names.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace platform::v4l2 {

std::optional<unsigned> videoNodeNumber(const std::string& fileName) {
  constexpr std::string_view kPrefix = "video";
  // At least one character must follow the prefix, so "video" alone is rejected.
  if (fileName.size() <= kPrefix.size() || fileName.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const char* first = fileName.data() + kPrefix.size();
  const char* last = fileName.data() + fileName.size();
  if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned number = 0;
  // A digit run too large for unsigned, such as "video99999999999", fails with result_out_of_range
  // and gives nothing.
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

std::vector<std::string> orderedVideoNodes(const std::string& directory, const std::vector<std::string>& fileNames) {
  std::vector<std::pair<unsigned, std::string>> numbered;
  for (const std::string& name : fileNames) {
    if (auto number = videoNodeNumber(name)) numbered.emplace_back(*number, name);
  }
  // Pairs sort by number first, then by name, so "video01" and "video1" (both 1) keep a stable
  // order.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> paths;
  paths.reserve(numbered.size());
  for (const auto& entry : numbered) paths.push_back(directory + "/" + entry.second);
  return paths;
}

}  // namespace platform::v4l2
