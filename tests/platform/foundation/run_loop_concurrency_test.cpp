#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(RunLoopConcurrencyTest, RunBlocksUntilAnotherThreadStopsIt) {
  std::atomic<bool> stopping{false};
  std::thread stopper([&] {
    // Gives run() time to block first; correctness does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopping = true;
    RunLoop::main().stop();
  });

  RunLoop::main().run();

  EXPECT_TRUE(stopping.load());
  stopper.join();
}

TEST(RunLoopConcurrencyTest, StopBeforeRunEndsOneRunOnly) {
  RunLoop::main().stop();
  RunLoop::main().run();  // returns at once: the stop was made first

  std::atomic<bool> secondStopMade{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    secondStopMade = true;
    RunLoop::main().stop();
  });
  RunLoop::main().run();

  EXPECT_TRUE(secondStopMade.load());
  stopper.join();
}

}  // namespace
}  // namespace lensmoor::test
