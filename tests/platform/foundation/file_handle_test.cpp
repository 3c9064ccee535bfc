/*
 * Checks FileHandle for writing through real files, /dev/full and a pipe. It opens an existing
 * file at offset 0 without truncating it, and builds a file by truncate, seek and append. Failed
 * opens and failed writes must report the reason. A closed handle must refuse every operation. A
 * large write must arrive whole and in order even when signals interrupt it. Each test gets a
 * fresh TemporaryFolder from the fixture.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/file_handle.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
using namespace platform;
namespace {

std::string contentsOf(const std::filesystem::path& path) {
  // Opening at the end lets tellg give the size. If the file cannot be opened the size is 0, the
  // read does nothing, and the result is "".
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A view over the string's bytes, not a copy, so the string must outlive the span; here the
// temporaries last to the end of each full expression.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class FileHandleTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
};

TEST_F(FileHandleTest, OpensAnExistingFileAtOffsetZeroWithoutTruncating) {
  const auto path = folder_.path() / "clip.mp4";
  // Eight bytes that "ab" then partly overwrites: offset 2 and "abXXXXXX" show the file was
  // neither truncated nor opened for appending.
  writeFile(path, "XXXXXXXX");
  Error error;

  auto handle = FileHandle::forWritingToURL(URL::fileURLWithPath(path.string()), &error);
  ASSERT_NE(handle, nullptr) << error.localizedDescription;
  EXPECT_EQ(handle->offsetInFile(), 0u);
  EXPECT_EQ(handle->writeData(bytesOf("ab")), std::nullopt);

  EXPECT_EQ(handle->offsetInFile(), 2u);
  EXPECT_EQ(contentsOf(path), "abXXXXXX");
}

TEST_F(FileHandleTest, TruncateSeekAndAppendBuildTheFileInOrder) {
  const auto path = folder_.path() / "clip.mp4";
  writeFile(path, "old content");
  auto handle = FileHandle::forWritingToURL(URL::fileURLWithPath(path.string()), nullptr);
  ASSERT_NE(handle, nullptr);

  // Truncating to 0 leaves the offset at 0, so "init" lands at the start and seekToEndOfFile
  // returns 4 before "more" is appended.
  EXPECT_EQ(handle->truncateAtOffset(0), std::nullopt);
  EXPECT_EQ(handle->offsetInFile(), 0u);
  EXPECT_EQ(handle->writeData(bytesOf("init")), std::nullopt);
  EXPECT_EQ(handle->seekToEndOfFile(), 4u);
  EXPECT_EQ(handle->writeData(bytesOf("more")), std::nullopt);
  EXPECT_EQ(handle->closeAndReturnError(), std::nullopt);

  // After closing, the object can still be asked whether it is open.
  EXPECT_FALSE(handle->isOpen());
  EXPECT_EQ(contentsOf(path), "initmore");
}

TEST_F(FileHandleTest, OpenFailuresAreReportedWithTheReason) {
  // An escaped NUL must not shorten the name to this file's.
  writeFile(folder_.path() / "a", "untouched");
  struct Case {
    URL url;
    std::string expectedInError;
  };
  // A missing file, a missing parent folder (the error must name the path), the folder itself, a
  // non-file scheme, and a percent-encoded NUL in the path.
  const Case cases[] = {
      {URL::fileURLWithPath((folder_.path() / "missing.mp4").string()), "No such file or directory"},
      {URL::fileURLWithPath((folder_.path() / "no-dir" / "x.mp4").string()), "no-dir/x.mp4"},
      {URL::fileURLWithPath(folder_.path().string()), "Is a directory"},
      {*URL::parse("https://example.com/x.mp4"), "not a file URL"},
      {*URL::parse("file://" + (folder_.path() / "a%00b.mp4").string()), "NUL"},
  };
  for (const auto& c : cases) {
    Error error;
    EXPECT_EQ(FileHandle::forWritingToURL(c.url, &error), nullptr) << c.url.absoluteString();
    EXPECT_NE(error.localizedDescription.find(c.expectedInError), std::string::npos) << error.localizedDescription;
  }
  EXPECT_EQ(contentsOf(folder_.path() / "a"), "untouched");
}

TEST_F(FileHandleTest, WriteErrorsCarryTheSystemReason) {
  // Every write to /dev/full fails with ENOSPC, which gives a write error without filling a disk.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The handle is given the descriptor; the test does not close fd itself.
  auto handle = FileHandle::adoptDescriptor(fd);

  const auto error = handle->writeData(bytesOf("segment"));

  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->localizedDescription.find("No space left on device"), std::string::npos)
      << error->localizedDescription;
}

TEST_F(FileHandleTest, ClosedHandleRefusesEveryOperation) {
  const auto path = folder_.path() / "clip.mp4";
  writeFile(path, "");
  auto handle = FileHandle::forWritingToURL(URL::fileURLWithPath(path.string()), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->closeAndReturnError(), std::nullopt);

  // A second close is an error too, and nothing is written after the first close.
  EXPECT_TRUE(handle->closeAndReturnError().has_value());
  EXPECT_TRUE(handle->writeData(bytesOf("x")).has_value());
  EXPECT_TRUE(handle->truncateAtOffset(0).has_value());
  EXPECT_EQ(contentsOf(path), "");
}

// The handler does nothing; installing it keeps SIGALRM from ending the process, so the signal
// only interrupts a blocked write.
void onAlarm(int) {}

// A writer interrupted by signals into a pipe that a slower reader drains:
// every interrupted write must resume where it stopped.
TEST_F(FileHandleTest, InterruptedAndShortWritesStillWriteEveryByteInOrder) {
  // Several pipe buffers, so the writer blocks and is interrupted many times.
  constexpr std::size_t kPayloadSize = 4 * 1024 * 1024;
  std::vector<std::uint8_t> payload(kPayloadSize);
  // The pattern depends on both i and i / 7, so a lost, repeated or misplaced chunk changes the
  // bytes compared at the end.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  struct sigaction action {};
  action.sa_handler = onAlarm;  // no SA_RESTART: blocked writes return early
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  std::vector<std::uint8_t> received;
  // The reader stops when read returns 0 (end of file) or an error. End of file comes only once
  // the write end is closed by handle.reset().
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the writer takes the signals
    std::uint8_t chunk[1000];
    for (;;) {
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.insert(received.end(), chunk, chunk + n);
    }
  });
  // Every 200 microseconds: often enough to land inside the blocked writes.
  const itimerval every{{0, 200}, {0, 200}};
  // Each period is 200 microseconds, for both the first expiry and the interval.
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  auto handle = FileHandle::adoptDescriptor(fds[1]);

  // One call for the whole 4 MiB payload. It must keep writing through short writes and EINTR
  // returns until every byte is in the pipe.
  const auto error = handle->writeData(payload);
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  // Closing the write end gives the reader end of file. Joining before the checks means received
  // is no longer being written.
  handle.reset();
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGALRM, &previous, nullptr);

  // Success, the same length and equal contents together show every byte arrived, in order.
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

}  // namespace
}  // namespace lensmoor::test
