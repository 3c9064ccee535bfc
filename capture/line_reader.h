#pragma once

#include <cstddef>
#include <string>

namespace platform {
class TerminationRequests;
}

namespace lensmoor {

// What the command loop waits for next.
struct CommandInput {
  enum class Kind {
    line,                // `line` holds it, without its line break
    terminationRequest,  // a signal asked the tool to end
    end,                 // end of input
  };
  Kind kind = Kind::end;
  std::string line;
};

// A source of command lines. The command loop owns the one it reads from
// (its own thread); tests feed lines through their own.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // Blocks until a line, a termination request or the end of input comes.
  virtual CommandInput next() = 0;
};

// Lines read straight from a file descriptor (standard input for the tool).
// A line ends at "\n" (a "\r" before it belongs to the break); a last line
// without one still counts. No stdio stream is involved: a thread blocked in
// a stdio read holds that stream's lock, and the process exit, which flushes
// every stream from another thread, would wait for it forever.
// With termination requests to watch, those are reported first, and the
// reader keeps waiting for them after the end of input (which it then never
// reports). The memory of a long line goes with the line.
// Owner: one reading thread.
class DescriptorLineReader final : public LineReader {
 public:
  explicit DescriptorLineReader(int fd, platform::TerminationRequests* requests = nullptr)
      : fd_(fd), requests_(requests) {}
  CommandInput next() override;

 private:
  bool watchesRequests() const;
  // Waits until the descriptor can be read (true) or a request comes.
  bool waitForInput();
  // The first `length` bytes of what is pending, as a line; what follows
  // from `restStart` on stays.
  std::string takeLine(std::size_t length, std::size_t restStart);

  int fd_;
  platform::TerminationRequests* requests_;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace lensmoor
