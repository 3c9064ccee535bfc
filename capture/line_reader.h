#pragma once

#include <optional>
#include <string>

namespace lensmoor {

// A source of command lines. The command loop owns the one it reads from
// (its own thread); tests feed lines through their own.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line break; nothing at end of input.
  virtual std::optional<std::string> readLine() = 0;
};

// Lines read straight from a file descriptor (standard input for the tool).
// A line ends at "\n" (a "\r" before it belongs to the break); a last line
// without one still counts. No stdio stream is involved: a thread blocked in
// a stdio read holds that stream's lock, and the process exit, which flushes
// every stream from another thread, would wait for it forever.
// Owner: one reading thread.
class DescriptorLineReader final : public LineReader {
 public:
  explicit DescriptorLineReader(int fd) : fd_(fd) {}
  std::optional<std::string> readLine() override;

 private:
  int fd_;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace lensmoor
