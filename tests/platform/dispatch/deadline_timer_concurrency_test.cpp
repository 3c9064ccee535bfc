// The timer that runs one pending task once its delay has passed: not
// before, only the latest of several arms, never a cancelled one.

#include "platform/dispatch/deadline_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace lensmoor::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DeadlineTimer, RunsTheTaskOnceAfterItsDelayOnAThreadOfItsOwn) {
  platform::DeadlineTimer timer("test timer");
  std::promise<std::pair<Clock::time_point, std::thread::id>> ran;
  const auto armed = Clock::now();

  timer.arm(30ms, [&ran] { ran.set_value({Clock::now(), std::this_thread::get_id()}); });

  const auto [when, where] = ran.get_future().get();
  EXPECT_GE(when - armed, 30ms);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(DeadlineTimer, ALaterArmReplacesThePendingTaskAndACancelDropsIt) {
  platform::DeadlineTimer timer("test timer");
  std::atomic<int> first{0};
  std::atomic<int> cancelled{0};
  std::promise<void> second;

  // Delays far longer than the moment between two calls, even on a busy
  // machine, and a wait past both.
  timer.arm(200ms, [&first] { first.fetch_add(1); });
  timer.arm(1ms, [&second] { second.set_value(); });
  second.get_future().get();
  timer.arm(200ms, [&cancelled] { cancelled.fetch_add(1); });
  timer.cancel();
  std::this_thread::sleep_for(300ms);

  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(cancelled.load(), 0);
}

TEST(DeadlineTimer, TheTaskMayArmTheTimerAgain) {
  platform::DeadlineTimer timer("test timer");
  std::atomic<int> runs{0};
  std::promise<void> done;
  std::function<void()> task = [&] {
    if (runs.fetch_add(1) + 1 < 3) {
      timer.arm(1ms, task);
    } else {
      done.set_value();
    }
  };

  timer.arm(1ms, task);

  done.get_future().get();
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace lensmoor::test
