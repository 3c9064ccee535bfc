// Lines for a console that does not read: the callers go on, the backlog is
// bounded, and what the console takes at last comes whole and in order.

#include "platform/foundation/queued_line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace lensmoor::test {
using namespace platform;
namespace {

using namespace std::chrono_literals;

// Line `index`: its number, then filler up to `size` bytes.
std::string numberedLine(int index, std::size_t size) {
  std::string line = std::to_string(index) + ":";
  line.resize(size, 'x');
  return line;
}

TEST(QueuedLineWriterTest, AnUnreadConsoleHoldsNoCallerUpAndGetsWholeLinesInOrder) {
  // Far more than a pipe and the backlog hold together.
  constexpr int kLines = 400;
  constexpr std::size_t kLineBytes = std::size_t{64} << 10;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::string received;
  std::thread reader;
  bool flushedWhileStalled = true;
  std::uint64_t dropped = 0;
  {
    QueuedLineWriter writer(ends[1]);

    for (int i = 0; i < kLines; ++i) writer.writeLine(numberedLine(i, kLineBytes - 1));
    flushedWhileStalled = writer.flush(100ms);
    dropped = writer.droppedLines();
    reader = std::thread([&received, fd = ends[0]] {
      char chunk[65536];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(writer.flush(20s));
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);

  EXPECT_FALSE(flushedWhileStalled);
  EXPECT_GT(dropped, 0U);
  const std::size_t kept = kLines - dropped;
  ASSERT_EQ(received.size(), kept * kLineBytes);
  for (std::size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(received.substr(i * kLineBytes, kLineBytes), numberedLine(static_cast<int>(i), kLineBytes - 1) + "\n")
        << "line " << i;
  }
}

}  // namespace
}  // namespace lensmoor::test
