/*
 * Uses death tests to check three things about exitProcess. It ends the process with the status
 * given, it flushes stdio text still waiting in a buffer, and it does not run destructors of
 * static objects.
 */
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/process.h"

namespace lensmoor::test {
using namespace platform;
namespace {

struct ReportsDestruction {
  ~ReportsDestruction() { std::fputs("static destructor ran\n", stderr); }
};

[[noreturn]] void bufferThenExit(int status) {
  // Constructed on the first call inside the child process, so its message appears only if static
  // destructors run at exit.
  static ReportsDestruction object;
  // Fully buffered, so only a flush brings the text out.
  static char buffer[BUFSIZ];
  // setvbuf must come before any other output on stderr in the child, or the stream's buffering
  // can no longer be changed.
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  std::fputs("pending text", stderr);
  exitProcess(status);
}

TEST(ProcessDeathTest, ExitFlushesStreamsAndRunsNoStaticDestructor) {
  // Zero and non-zero statuses, to show the status passes through unchanged.
  const int statuses[] = {0, 1, 3};
  for (const int status : statuses) {
    EXPECT_EXIT(bufferThenExit(status), ::testing::ExitedWithCode(status),
                ::testing::AllOf(::testing::HasSubstr("pending text"),
                                 ::testing::Not(::testing::HasSubstr("static destructor ran"))));
  }
}

}  // namespace
}  // namespace lensmoor::test
