#include "capture/line_reader.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace lensmoor {

namespace {

// One read of a typed line, or of a pasted block, in most cases.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

std::optional<std::string> DescriptorLineReader::readLine() {
  std::size_t searchFrom = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', searchFrom);
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    searchFrom = pending_.size();
    if (ended_) break;
    std::array<char, kReadChunk> chunk{};
    const ssize_t count = ::read(fd_, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ended_ = true;  // end of input, or a descriptor that can no longer be read
      continue;
    }
    pending_.append(chunk.data(), static_cast<std::size_t>(count));
  }
  if (pending_.empty()) return std::nullopt;
  std::string last = std::move(pending_);
  pending_.clear();
  return last;
}

}  // namespace lensmoor
