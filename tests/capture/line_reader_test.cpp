// Command lines as the loop reads them from its descriptor.

#include "capture/line_reader.h"

#include "platform/foundation/termination_requests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lensmoor::test {
namespace {

// Feeds `writes` into a pipe from a second thread, one write call each, then closes the write end
// so the reader sees end of input. It calls next() `reads` times and records each line, or nullopt
// for any other result.
std::vector<std::optional<std::string>> readAll(const std::vector<std::string>& writes, std::size_t reads) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // Written piecewise from another thread, as a typing user or a pipe would.
  std::thread writer([&] {
    for (const std::string& w : writes) {
      EXPECT_EQ(::write(ends[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
    }
    ::close(ends[1]);
  });
  DescriptorLineReader reader(ends[0]);
  std::vector<std::optional<std::string>> lines;
  for (std::size_t i = 0; i < reads; ++i) {
    CommandInput input = reader.next();
    lines.push_back(input.kind == CommandInput::Kind::line ? std::optional<std::string>(std::move(input.line))
                                                           : std::nullopt);
  }
  // The writer must finish before the read end is closed, since a write to a pipe with no reader
  // fails.
  writer.join();
  ::close(ends[0]);
  return lines;
}

TEST(DescriptorLineReaderTest, SplitsAtLineBreaksKeepsEverythingElseAndEndsOnce) {
  struct Row {
    std::string name;
    std::vector<std::string> writes;
    std::vector<std::optional<std::string>> lines;  // ends with the end-of-input result
  };
  // Only \n splits lines, and a \r directly before it is dropped while any other \r stays. Blank
  // and space-only lines are kept, a final line without a break is still returned, and NUL and
  // non-UTF-8 bytes pass through.
  const std::vector<Row> rows = {
      {"plain lines", {"-o /a.mp4\nq\n"}, {"-o /a.mp4", "q", std::nullopt}},
      {"empty lines and blanks stay", {"\n  q \n"}, {"", "  q ", std::nullopt}},
      {"carriage return before the break", {"q\r\nk\r\n"}, {"q", "k", std::nullopt}},
      {"a lone carriage return inside stays", {"a\rb\n"}, {"a\rb", std::nullopt}},
      {"a line split across writes", {"-m ti", "tle=Take", " 1\n"}, {"-m title=Take 1", std::nullopt}},
      {"a last line without a break", {"q\nk"}, {"q", "k", std::nullopt}},
      {"no input at all", {}, {std::nullopt}},
      {"bytes that are not text", {std::string("a\0b\xff\n", 5)}, {std::string("a\0b\xff", 4), std::nullopt}},
  };
  for (const Row& row : rows) {
    // This reads once more than the results expected, so the extra call shows that end of input is
    // reported again rather than blocking or yielding more text.
    const auto lines = readAll(row.writes, row.lines.size() + 1);

    std::vector<std::optional<std::string>> expected = row.lines;
    expected.push_back(std::nullopt);  // and it stays ended
    EXPECT_EQ(lines, expected) << row.name;
  }
}

TEST(DescriptorLineReaderTest, ReportsATerminationRequestFirstAndWaitsForOneAfterTheEndOfInput) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text = "q\nk\n";
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  auto& requests = platform::TerminationRequests::shared();
  // The shared request store is process-wide, so pending requests left by earlier tests are taken
  // until none remain.
  while (requests.take()) {
  }
  // Unlike readAll's reader, this one is given the request store, which changes what a call
  // returns once input has ended.
  DescriptorLineReader reader(ends[0], &requests);

  const CommandInput first = reader.next();
  requests.request();
  // The pending request is reported before the buffered "k", and the following call still returns
  // that line, so a request comes first without any input being discarded.
  const CommandInput second = reader.next();
  const CommandInput third = reader.next();
  // The input has ended; the reader waits on for a request.
  std::thread later([&requests] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requests.request();
  });
  const CommandInput fourth = reader.next();
  later.join();
  ::close(ends[0]);

  EXPECT_EQ(first.kind, CommandInput::Kind::line);
  EXPECT_EQ(first.line, "q");
  EXPECT_EQ(second.kind, CommandInput::Kind::terminationRequest);
  EXPECT_EQ(third.kind, CommandInput::Kind::line);
  EXPECT_EQ(third.line, "k");
  EXPECT_EQ(fourth.kind, CommandInput::Kind::terminationRequest);
}

}  // namespace
}  // namespace lensmoor::test
