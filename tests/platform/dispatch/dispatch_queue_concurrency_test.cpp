#include "platform/dispatch/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace lensmoor::test {
using namespace platform;
namespace {

using namespace std::chrono_literals;

// Waits for everything submitted to `queue` before this call to have run.
void drain(DispatchQueue& queue) {
  std::promise<void> done;
  queue.async([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialQueueConcurrencyTest, RunsTasksOneAtATimeInSubmissionOrder) {
  // Setup: several threads submit numbered tasks at once.
  constexpr int kProducers = 4;
  constexpr int kTasksEach = 2000;
  auto queue = DispatchQueue::createSerial("order");
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::vector<std::vector<int>> seen(kProducers);  // written by tasks alone, without a lock

  // Exercise
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int n = 0; n < kTasksEach; ++n) {
        queue->async([&, p, n] {
          if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
          seen[p].push_back(n);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  drain(*queue);

  // Verification: every producer's tasks ran, in its order, never two at once.
  EXPECT_EQ(overlaps.load(), 0);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kTasksEach));
    for (int n = 0; n < kTasksEach; ++n) ASSERT_EQ(seen[p][n], n) << "producer " << p;
  }
}

TEST(SerialQueueConcurrencyTest, KnowsItsOwnTasks) {
  auto queue = DispatchQueue::createSerial("videoQueue");
  auto other = DispatchQueue::createSerial("other");
  std::promise<std::pair<bool, bool>> inside;
  queue->async([&] { inside.set_value({queue->isCurrent(), other->isCurrent()}); });
  const auto [own, foreign] = inside.get_future().get();
  EXPECT_TRUE(own);
  EXPECT_FALSE(foreign);
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_EQ(queue->label(), "videoQueue");
}

TEST(SerialQueueConcurrencyTest, RunsWhatWasQueuedAfterTheLastHandleIsGone) {
  // Setup: the first task holds the queue up while more wait behind it.
  std::latch release(1);
  std::atomic<int> ran{0};
  std::promise<void> last;
  auto queue = DispatchQueue::createSerial("short-lived");
  queue->async([&] { release.wait(); });
  for (int i = 0; i < 10; ++i) queue->async([&] { ran.fetch_add(1); });
  queue->async([&] { last.set_value(); });

  // Exercise: drop the handle, then let the tasks go.
  queue.reset();
  release.count_down();

  // Verification
  ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ran.load(), 10);
}

TEST(SerialQueueConcurrencyTest, ATaskMayReleaseItsOwnQueue) {
  // The queue's last owner is its own task: no self-join, no hang.
  std::promise<void> done;
  auto queue = DispatchQueue::createSerial("self-owned");
  queue->async([q = queue, &done]() mutable {
    q.reset();
    done.set_value();
  });
  queue.reset();
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(GlobalQueueConcurrencyTest, BlockingTasksDoNotHoldEachOtherUp) {
  // Setup: each task waits until both have started, which only works when
  // they run at the same time.
  DispatchQueue& global = DispatchQueue::global(DispatchQueue::QualityOfService::userInteractive);
  auto both = std::make_shared<std::latch>(2);
  std::promise<bool> first;
  std::promise<bool> second;

  // Exercise
  global.async([both, &first, &global] {
    both->arrive_and_wait();
    first.set_value(global.isCurrent());
  });
  global.async([both, &second, &global] {
    both->arrive_and_wait();
    second.set_value(global.isCurrent());
  });

  // Verification
  auto f1 = first.get_future();
  auto f2 = second.get_future();
  ASSERT_EQ(f1.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(f1.get());
  EXPECT_TRUE(f2.get());
  EXPECT_FALSE(global.isCurrent());
  EXPECT_EQ(&global, &DispatchQueue::global(DispatchQueue::QualityOfService::userInteractive));
}

}  // namespace
}  // namespace lensmoor::test
