#include "capture/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/foundation/termination_requests.h"

namespace lensmoor {

namespace {

// One read of a typed line, or of a pasted block, in most cases.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

CommandInput DescriptorLineReader::next() {
  std::size_t searchFrom = 0;
  for (;;) {
    // Before any line: a flood of input must not hold a request back.
    if (watchesRequests() && requests_->take()) return {CommandInput::Kind::terminationRequest, {}};
    const std::size_t end = pending_.find('\n', searchFrom);
    if (end != std::string::npos) {
      std::string line = takeLine(end, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return {CommandInput::Kind::line, std::move(line)};
    }
    searchFrom = pending_.size();
    if (ended_) {
      if (!pending_.empty()) return {CommandInput::Kind::line, takeLine(pending_.size(), pending_.size())};
      if (!watchesRequests()) return {CommandInput::Kind::end, {}};
      (void)waitForInput();
      continue;
    }
    if (!waitForInput()) continue;
    std::array<char, kReadChunk> chunk{};
    const ssize_t count = ::read(fd_, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ended_ = true;  // end of input, or a descriptor that can no longer be read
      continue;
    }
    pending_.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

bool DescriptorLineReader::watchesRequests() const { return requests_ != nullptr && requests_->descriptor() >= 0; }

bool DescriptorLineReader::waitForInput() {
  if (!watchesRequests()) return true;  // the read itself waits
  // A negative descriptor is left out by poll: after the end of input only
  // the requests are waited for.
  std::array<pollfd, 2> watched{{{requests_->descriptor(), POLLIN, 0}, {ended_ ? -1 : fd_, POLLIN, 0}}};
  // Should poll itself fail, the blocking read waits instead.
  if (::poll(watched.data(), watched.size(), -1) < 0) return errno != EINTR;
  return watched[1].revents != 0;
}

std::string DescriptorLineReader::takeLine(std::size_t length, std::size_t restStart) {
  // The line takes the whole buffer with it, so a long line's memory goes
  // when the line has been handled; the reader keeps only what follows it.
  std::string rest = pending_.substr(restStart);
  std::string line = std::move(pending_);
  line.resize(length);
  pending_ = std::move(rest);
  return line;
}

}  // namespace lensmoor
